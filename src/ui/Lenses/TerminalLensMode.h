#pragma once
// The terminal lens: one terminal of the run-time terminal library mounted in a container, the
// terminal type in the ribbon, the theme's colours on every theme change, and a notice when the
// library cannot be had. The terminal keeps running while another lens is shown; it ends when the
// type changes, a remount is asked for, or the lens or its container goes.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/TerminalLoader.h"
#include "platform/NotificationCenter.h"
#include "ui/Lenses/LensMode.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace quarn {

class AppSettings;

class TerminalLensMode final : public LensMode {
 public:
  static constexpr const char* kUnavailableNotice =
      "Terminal unavailable \u2014 libQuarnTerminal.so could not be loaded.";
  static constexpr const char* kTypeToolTip = "TERM type for this terminal";
  // The pop-up's items, in order.
  static const std::vector<std::string>& terminalTypes();

  TerminalLensMode(TerminalLoader& loader, std::shared_ptr<AppSettings> settings);
  // Releases the terminal through the library.
  ~TerminalLensMode() override;
  TerminalLensMode(const TerminalLensMode&) = delete;
  TerminalLensMode& operator=(const TerminalLensMode&) = delete;

  // The folder a new terminal starts in; without it, or when it answers nothing, the library
  // chooses (the home folder).
  std::function<std::optional<std::filesystem::path>()> workingDirectory;

  QWidget* view() const override;
  std::vector<QWidget*> ribbonItems() const override;
  std::string displayName() const override { return "Terminal"; }
  std::string symbolName() const override { return "terminal"; }
  LensGoToPrompt goToPrompt() const override { return LensGoToPrompt::none; }

  // Mounts a terminal of the stored type, unless one of that type runs already. The context is
  // not used: the lens is reached only through the terminal command.
  void activate(const LensContext& context) override;
  StatusReadout statusReadout() const override { return StatusReadout::none(); }
  // The terminal takes the keyboard; with none mounted, the window does.
  void makeFirstResponder(QWidget* window) override;
  bool isApplicable(const LensContext&) const override { return false; }
  bool canRender(const LensContext&) const override { return false; }

  // What the terminal shows, history included; nothing without a terminal or a text function.
  std::optional<std::string> terminalText();
  // The program the terminal's shell waits for (named, or empty when it cannot be named); nothing
  // while the shell waits for a command, or without a terminal.
  std::optional<std::string> foregroundJob();
  // Releases the running terminal, which hangs up its shell; the next activation starts another.
  void endTerminal();

  QWidget* terminalView() const { return terminal_; }
  std::optional<std::string> currentTerm() const { return currentTerm_; }
  QComboBox* termPopup() const { return termPopup_; }
  QLabel* notice() const { return notice_; }

 private:
  class Container;

  // Ends the running terminal, if any, and starts one of the type.
  void mountTerminal(const std::string& term);
  void releaseTerminal();
  void showNotice(const std::string& message);
  void applyTheme();
  void chooseType(int index);

  TerminalLoader& loader_;
  std::shared_ptr<AppSettings> settings_;
  QPointer<Container> container_;
  QVBoxLayout* layout_ = nullptr;
  // The library deletes the view on release; the pointer notices anything else deleting it.
  QPointer<QWidget> terminal_;
  std::optional<std::string> currentTerm_;
  QPointer<QComboBox> termPopup_;
  QLabel* notice_ = nullptr;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
