#pragma once
// The window as its terminal tab sees it, with the tab's flow. Main thread.
#include "App/TerminalTabFlow.h"

namespace quarn {

class MainWindowController;

class WindowTerminalHost final : public TerminalTabHost {
 public:
  explicit WindowTerminalHost(MainWindowController& window) : flow(*this), window_(window) {}

  bool confirmProceedDiscardingChanges() override;
  DocumentPerfMetrics& openMetrics() override;
  std::string terminalName() const override;
  std::optional<std::filesystem::path> shellFolder() const override;
  void installTerminal(const DocumentIdentity& identity) override;
  bool showsTerminal() const override;
  bool mountsTerminal() const override;
  void endTerminal() override;
  std::optional<std::string> foregroundJob() const override;
  void showTerminalChrome(const std::optional<std::string>& terminalName) override;

  TerminalTabFlow flow;

 private:
  MainWindowController& window_;
};

}  // namespace quarn
