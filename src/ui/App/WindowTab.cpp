/*
 * Answers a tab's commands and state queries by passing them to the objects that do the work:
 * saving, opening, disk, terminal and the window's group. Most methods hold no logic of their own;
 * the order of steps matters in bringing the tab forward and in closing it. Closing shuts the
 * document down once, marked in the shared context, before the group lets the tab go.
 */
#include "ui/App/WindowTab.h"
#include "ui/App/WindowCommandContext.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTerminalHost.h"

#include <QPointer>
#include <QWidget>

#include "App/ArchiveDocument.h"
#include "App/DocumentSession.h"
#include "App/InPlaceSaveFlow.h"
#include "App/SchemaExportFlow.h"
#include "platform/WindowPrompter.h"
#include "ui/App/WindowGroup.h"
#include "ui/Lenses/LensPresenter.h"

namespace quarn {

// Without a group widget the tab's own widget is raised instead. The group is told directly at the
// end, without relying on an activation event.
void WindowTab::bringToFront() {
  QWidget* group = context_.group().showInGroup();
  QWidget* top = group ? group : &context_.widget();
  top->show();
  top->raise();
  top->activateWindow();
  windowDidBecomeKey();
}

void WindowTab::windowDidBecomeKey() { context_.group().didBecomeActive(); }

// Inside a group, window() is the top-level window around the tab, not the tab's own widget.
void WindowTab::becameShownTab() { context_.lensPresenter().focusCurrent(context_.widget().window()); }

void WindowTab::windowWillClose() {
  if (context_.isDocumentClosed()) return;
  // Marked before the wait below, so a second call returns at once instead of repeating the
  // teardown.
  context_.markDocumentClosed();
  // The provider is looked at only after this, so the journal decision rests on the document as
  // the finished write left it.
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

void WindowTab::openDocumentPanel() {
  // The panel may answer after the window went.
  QPointer<QWidget> window(&context_.widget());
  context_.prompter().presentOpenPanel(FilePanelRequest{}, [this, window](std::optional<std::filesystem::path> url) {
    if (!window || !url) return;
    // A cancelled panel gives no url and changes nothing. The group is offered the file first;
    // only when it declines does the file replace this tab's document.
    if (!context_.group().openInGroup(*url)) opening_.openReplacingDocument(*url);
  });
}

bool WindowTab::canSave() const { return saving_.canSave(); }
void WindowTab::save() { saving_.save(); }
void WindowTab::saveAs() { saving_.saveAs(); }
bool WindowTab::isLockedByUser() const { return saving_.isLockedByUser(); }
bool WindowTab::isWritable() const { return saving_.isWritable(); }
void WindowTab::toggleLock() { saving_.toggleLock(); }
bool WindowTab::canSaveInPlace() const { return saving_.canSaveInPlace(); }
void WindowTab::saveInPlace() {
  // The baseline identity is read when the command runs, and the steps the flow reports are
  // ignored here.
  saving_.inPlaceSaveFlow().run(context_.session().baselineIdentity, [](InPlaceSaveFlow::Step) {});
}
bool WindowTab::canReloadFromDisk() const { return disk_.flow.canReload(); }
bool WindowTab::canRevert() const { return disk_.canRevert(); }
void WindowTab::reloadFromDisk(const std::string& discardAction) { disk_.flow.reloadFromDisk(discardAction); }
void WindowTab::printDocument() { hosts_.print().printDocument(); }
void WindowTab::exportSelectionToFile() { hosts_.schema().exportSelectionToFile(); }
void WindowTab::performWindowClose() {
  // Set before the flow starts, so whatever the flow triggers already finds the mark.
  commands_.markClosingViaCommand();
  flow.performClose();
}

}  // namespace quarn
