#include "ui/App/WindowTerminalHost.h"

#include "Storage/InMemoryContentProvider.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"

namespace quarn {

bool WindowTerminalHost::confirmProceedDiscardingChanges() { return window_.confirmProceedDiscardingChanges(); }

DocumentPerfMetrics& WindowTerminalHost::openMetrics() { return window_.perf; }

std::string WindowTerminalHost::terminalName() const { return window_.lensPresenter().terminalLens().displayName(); }

std::optional<std::filesystem::path> WindowTerminalHost::shellFolder() const {
  TerminalLensMode& terminal = window_.lensPresenter().terminalLens();
  return terminal.workingDirectory ? terminal.workingDirectory() : std::nullopt;
}

void WindowTerminalHost::installTerminal(const DocumentIdentity& identity) {
  window_.setUpDocument(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt, identity);
  window_.setViewMode(DocumentViewMode::terminal);
}

bool WindowTerminalHost::showsTerminal() const { return window_.lensPresenter().viewMode == DocumentViewMode::terminal; }

bool WindowTerminalHost::mountsTerminal() const { return window_.lensPresenter().terminalLens().terminalView() != nullptr; }

void WindowTerminalHost::endTerminal() { window_.lensPresenter().terminalLens().endTerminal(); }

std::optional<std::string> WindowTerminalHost::foregroundJob() const {
  return window_.lensPresenter().terminalLens().foregroundJob();
}

void WindowTerminalHost::showTerminalChrome(const std::optional<std::string>& terminalName) {
  // A shell is not a document: no type, no save state, no size or lines of the empty document
  // under it.
  window_.headerBar()->setDocumentPillsShown(!terminalName);
  window_.statusBar()->setSummary(terminalName);
}

}  // namespace quarn
