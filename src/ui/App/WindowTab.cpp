#include "ui/App/WindowTab.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTerminalHost.h"

#include <QWidget>

#include "App/ArchiveDocument.h"
#include "App/DocumentSession.h"
#include "ui/App/WindowGroup.h"
#include "ui/Lenses/LensPresenter.h"

namespace quarn {

void WindowTab::bringToFront() {
  QWidget* group = context_.group().showInGroup();
  QWidget* top = group ? group : &context_.widget();
  top->show();
  top->raise();
  top->activateWindow();
  windowDidBecomeKey();
}

void WindowTab::windowDidBecomeKey() { context_.group().didBecomeActive(); }

void WindowTab::becameShownTab() { context_.lensPresenter().focusCurrent(context_.widget().window()); }

void WindowTab::windowWillClose() {
  if (context_.isDocumentClosed()) return;
  context_.markDocumentClosed();
  saving_.waitForRunningSave();
  opening_.decompression.cancel();
  // A decompressed copy goes with its window; the journal of a file stays for crash recovery.
  if (ArchiveDocument::saveRequiresSaveAs(context_.session().provider.get())) saving_.journal().removeJournal();
  context_.session().cancelIndexing();
  disk_.flow.stopWatching();
  layout_.keepFrame();
}

const DocumentSession& WindowTab::shownSession() const { return context_.session(); }

bool WindowTab::hasUnsavedChanges() const { return saving_.hasUnsavedChanges(); }

bool WindowTab::confirmProceedDiscardingChanges() { return saving_.confirmProceedDiscardingChanges(); }

bool WindowTab::isRemote() const { return context_.remote().has_value(); }

bool WindowTab::holdsTerminal() const { return terminal_.flow.holdsTab(); }

std::optional<std::string> WindowTab::terminalJob() const { return terminal_.flow.runningJob(); }

WindowPrompter& WindowTab::prompter() { return context_.prompter(); }

bool WindowTab::isQuitting() const { return context_.group().isQuitting(); }

bool WindowTab::isLastWindowOfLiveSession() const { return context_.group().isLastWindowOfLiveSession(); }

void WindowTab::requestQuit() { context_.group().requestQuit(); }

void WindowTab::close() {
  windowWillClose();
  context_.group().closeForGood();
}

}  // namespace quarn
