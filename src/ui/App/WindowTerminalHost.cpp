#include "ui/App/WindowTerminalHost.h"

#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/TerminalLensMode.h"

namespace quarn {

bool WindowTerminalHost::confirmProceedDiscardingChanges() { return window_->confirmProceedDiscardingChanges(); }

DocumentPerfMetrics& WindowTerminalHost::openMetrics() { return window_->openMetrics(); }

std::string WindowTerminalHost::terminalName() const { return window_->terminalLens().displayName(); }

std::optional<std::filesystem::path> WindowTerminalHost::shellFolder() const {
  TerminalLensMode& terminal = window_->terminalLens();
  return terminal.workingDirectory ? terminal.workingDirectory() : std::nullopt;
}

void WindowTerminalHost::installTerminal(const DocumentIdentity& identity) {
  window_->installTerminalDocument(identity);
}

bool WindowTerminalHost::showsTerminal() const { return window_->viewMode() == DocumentViewMode::terminal; }

bool WindowTerminalHost::mountsTerminal() const { return window_->terminalLens().terminalView() != nullptr; }

void WindowTerminalHost::endTerminal() { window_->terminalLens().endTerminal(); }

std::optional<std::string> WindowTerminalHost::foregroundJob() const { return window_->terminalLens().foregroundJob(); }

void WindowTerminalHost::showTerminalChrome(const std::optional<std::string>& terminalName) {
  // A shell is not a document: no type, no save state, no size or lines of the empty document
  // under it.
  window_->headerBar().setDocumentPillsShown(!terminalName);
  window_->statusBar().setSummary(terminalName);
}

}  // namespace quarn
