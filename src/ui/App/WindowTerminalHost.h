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
class WindowSaving;

class WindowTerminalHost final : public TerminalTabHost, public WindowDocumentListener {
 public:
  WindowTerminalHost(WindowContext& context, WindowOpening& opening, WindowLenses& lenses, WindowSaving& saving)
      : flow(*this), context_(context), opening_(opening), lenses_(lenses), saving_(saving) {}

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
  WindowSaving& saving_;
};

}  // namespace quarn
