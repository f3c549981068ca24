#include "ui/App/WindowTab.h"

#include "App/ArchiveDocument.h"
#include "Editing/EditController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

void WindowTab::bringToFront() {
  auto* group = TabGroupWindow::of(&window_);
  QWidget* top = group ? static_cast<QWidget*>(group) : &window_;
  if (group) group->setCurrent(&window_);
  top->show();
  top->raise();
  top->activateWindow();
  windowDidBecomeKey();
}

void WindowTab::windowDidBecomeKey() {
  if (window_.documentController) window_.documentController->didBecomeActive(&window_);
}

void WindowTab::becameShownTab() { window_.lensPresenter().focusCurrent(window_.window()); }

void WindowTab::windowWillClose() {
  if (isDocumentClosed_) return;
  isDocumentClosed_ = true;
  window_.saving().waitForRunningSave();
  window_.opening().cancelDecompression();
  // A decompressed copy goes with its window; the journal of a file stays for crash recovery.
  if (ArchiveDocument::saveRequiresSaveAs(window_.session.provider.get())) removeJournal();
  window_.session.cancelIndexing();
  window_.diskHost().flow.stopWatching();
  window_.layout().keepFrame();
}

const DocumentSession& WindowTab::shownSession() const { return window_.session; }

std::optional<bool> WindowTab::undoHistoryDirty() const {
  if (!window_.editorView()->editController()) return std::nullopt;
  return window_.saving().isDirty();
}

bool WindowTab::isRemote() const { return window_.remote.has_value(); }

bool WindowTab::holdsTerminal() const { return window_.windowLenses().terminal.flow.holdsTab(); }

std::optional<std::string> WindowTab::terminalJob() const { return window_.windowLenses().terminal.flow.runningJob(); }

std::string WindowTab::title() const { return window_.windowTitle().toStdString(); }

WindowPrompter& WindowTab::prompter() { return window_.prompter(); }

bool WindowTab::saveAndWait() { return window_.saving().saveAndWait(); }

void WindowTab::removeJournal() { window_.saving().journal().removeJournal(); }

bool WindowTab::isQuitting() const { return window_.documentController && window_.documentController->quitting; }

bool WindowTab::isLastWindowOfLiveSession() const {
  const DocumentController* controller = window_.documentController;
  return controller && controller->liveSession && controller->controllers().size() < 2;
}

void WindowTab::requestQuit() {
  if (window_.documentController && window_.documentController->onRequestQuit)
    window_.documentController->onRequestQuit();
}

void WindowTab::close() {
  windowWillClose();
  QPointer<DocumentController> controller = window_.documentController;
  window_.hide();
  if (auto* group = TabGroupWindow::of(&window_)) group->takeTab(&window_);
  if (controller) controller->didClose(&window_);
  window_.deleteLater();
}

}  // namespace quarn
