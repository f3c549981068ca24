/*
 * Answers the terminal tab's flow out of the window's parts: the discard question goes to the
 * saving, while the shell's name, folder, job and end go to the terminal lens. It keeps no state
 * of its own beyond the flow, so an answer reflects the lens and the view mode at the moment of
 * the call.
 */
#include "ui/App/WindowTerminalHost.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"

#include "Storage/InMemoryContentProvider.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/StatusBarView.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"

namespace quarn {

bool WindowTerminalHost::confirmProceedDiscardingChanges() { return saving_.confirmProceedDiscardingChanges(); }

DocumentPerfMetrics& WindowTerminalHost::openMetrics() { return context_.openMetrics(); }

std::string WindowTerminalHost::terminalName() const { return context_.lensPresenter().terminalLens().displayName(); }

std::optional<std::filesystem::path> WindowTerminalHost::shellFolder() const {
  TerminalLensMode& terminal = context_.lensPresenter().terminalLens();
  // The callback may be unset, and calling an empty std::function throws, so that case gives no
  // folder.
  return terminal.workingDirectory ? terminal.workingDirectory() : std::nullopt;
}

void WindowTerminalHost::installTerminal(const DocumentIdentity& identity) {
  opening_.setUpDocument(std::make_shared<InMemoryContentProvider>(Bytes{}), std::nullopt, identity, std::nullopt);
  lenses_.setViewMode(DocumentViewMode::terminal);
}

bool WindowTerminalHost::showsTerminal() const { return context_.viewMode() == DocumentViewMode::terminal; }

// Asks for the view itself and not for the view mode, so the answer can differ from showsTerminal.
bool WindowTerminalHost::mountsTerminal() const {
  return context_.lensPresenter().terminalLens().terminalView() != nullptr;
}

void WindowTerminalHost::endTerminal() { context_.lensPresenter().terminalLens().endTerminal(); }

std::optional<std::string> WindowTerminalHost::foregroundJob() const {
  return context_.lensPresenter().terminalLens().foregroundJob();
}

// One optional drives both bars: a name hides the pills and becomes the summary, nullopt brings
// the pills back.
void WindowTerminalHost::showTerminalChrome(const std::optional<std::string>& terminalName) {
  // A shell is not a document: no type, no save state, no size or lines of the empty document
  // under it.
  context_.headerBar().setDocumentPillsShown(!terminalName);
  context_.statusBar().setSummary(terminalName);
}

}  // namespace quarn
