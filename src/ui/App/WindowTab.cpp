#include "ui/App/WindowTab.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowSaving.h"

#include <QWidget>

#include "App/ArchiveDocument.h"
#include "App/DocumentSession.h"

namespace quarn {

void WindowTab::bringToFront() {
  QWidget* group = window_->showInGroup();
  QWidget* top = group ? group : &context_.widget();
  top->show();
  top->raise();
  top->activateWindow();
  windowDidBecomeKey();
}

void WindowTab::windowDidBecomeKey() { window_->didBecomeActive(); }

void WindowTab::becameShownTab() { window_->focusCurrentLens(); }

void WindowTab::windowWillClose() {
  if (isDocumentClosed_) return;
  isDocumentClosed_ = true;
  saving_.waitForRunningSave();
  window_->cancelDecompression();
  // A decompressed copy goes with its window; the journal of a file stays for crash recovery.
  if (ArchiveDocument::saveRequiresSaveAs(context_.session().provider.get())) removeJournal();
  context_.session().cancelIndexing();
  disk_.flow.stopWatching();
  layout_.keepFrame();
}

const DocumentSession& WindowTab::shownSession() const { return context_.session(); }

std::optional<bool> WindowTab::undoHistoryDirty() const {
  if (!window_->hasEditController()) return std::nullopt;
  return saving_.isDirty();
}

bool WindowTab::isRemote() const { return context_.remote().has_value(); }

bool WindowTab::holdsTerminal() const { return window_->holdsTerminal(); }

std::optional<std::string> WindowTab::terminalJob() const { return window_->terminalJob(); }

std::string WindowTab::title() const { return context_.widget().windowTitle().toStdString(); }

WindowPrompter& WindowTab::prompter() { return context_.prompter(); }

bool WindowTab::saveAndWait() { return saving_.saveAndWait(); }

void WindowTab::removeJournal() { saving_.journal().removeJournal(); }

bool WindowTab::isQuitting() const { return window_->isQuitting(); }

bool WindowTab::isLastWindowOfLiveSession() const { return window_->isLastWindowOfLiveSession(); }

void WindowTab::requestQuit() { window_->requestQuit(); }

void WindowTab::close() {
  windowWillClose();
  window_->closeForGood();
}

}  // namespace quarn
