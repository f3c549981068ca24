#pragma once
// The window as its terminal tab sees it, with the tab's flow, which follows the lens shown.
// Main thread.
#include <memory>

#include "App/TerminalTabFlow.h"
#include "Model/DocumentViewMode.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"

namespace quarn {

class WindowLenses;
class WindowOpening;

class WindowTerminalHost final : public TerminalTabHost, public WindowDocumentListener {
 public:
  // The window as the terminal tab sees it.
  class Window {
   public:
    virtual ~Window() = default;
    virtual bool confirmProceedDiscardingChanges() = 0;
  };

  WindowTerminalHost(WindowContext& context, WindowOpening& opening, WindowLenses& lenses,
                     std::unique_ptr<Window> window)
      : flow(*this), context_(context), opening_(opening), lenses_(lenses), window_(std::move(window)) {}

  bool confirmProceedDiscardingChanges() override;
  DocumentPerfMetrics& openMetrics() override;
  std::string terminalName() const override;
  std::optional<std::filesystem::path> shellFolder() const override;
  // The empty document under the shell, shown in the terminal lens.
  void installTerminal(const DocumentIdentity& identity) override;
  bool showsTerminal() const override;
  bool mountsTerminal() const override;
  void endTerminal() override;
  std::optional<std::string> foregroundJob() const override;
  void showTerminalChrome(const std::optional<std::string>& terminalName) override;

  // WindowDocumentListener
  void documentWillInstall() override { flow.documentWillInstall(); }
  void lensDidChange() override { flow.lensDidChange(); }

  TerminalTabFlow flow;

 private:
  WindowContext& context_;
  WindowOpening& opening_;
  WindowLenses& lenses_;
  std::unique_ptr<Window> window_;
};

}  // namespace quarn
