#include "ui/App/WindowRemoteHost.h"

#include "App/HeaderState.h"
#include "Model/PieceTableBuffer.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"

namespace quarn {

DocumentPerfMetrics& WindowRemoteHost::openMetrics() { return window_.perf; }

void WindowRemoteHost::installRemoteDocument(const std::shared_ptr<ContentProvider>& provider,
                                             const RemoteDocumentContext& context, const RemoteDocumentTitles& titles) {
  // The context is in place before the header and pills are derived for the new document.
  std::optional<RemoteDocumentContext> previous = std::exchange(window_.remote, context);
  try {
    window_.opening().installDocument(provider, std::nullopt, titles.identity, std::nullopt);
  } catch (...) {
    window_.remote = std::move(previous);
    throw;
  }
  window_.setWindowTitle(QString::fromStdString(titles.windowTitle));
  window_.setWindowIconText(QString::fromStdString(titles.tabTitle));
}

void WindowRemoteHost::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  window_.presentOpenFailure(url, message);
}

std::optional<RemoteDocumentContext> WindowRemoteHost::remoteDocument() const { return window_.remote; }

bool WindowRemoteHost::isDocumentWriteLocked() const {
  return window_.saving().isLockedByUser() || !window_.saving().isWritable();
}

bool WindowRemoteHost::isDocumentDirty() const { return window_.saving().isDirty(); }

DocumentSaveCoordinator& WindowRemoteHost::saveCoordinator() { return window_.saveCoordinator(); }

void WindowRemoteHost::searchReopenedDocument(const std::shared_ptr<ContentProvider>& provider) {
  const bool hasBuffer = window_.session.documentBuffer != nullptr;
  window_.findBar()->setSearchProvider(provider, hasBuffer ? window_.session.bomLength : 0);
}

void WindowRemoteHost::findBarDocumentDidEdit() { window_.findBar()->documentDidEdit(); }

void WindowRemoteHost::setEdited(bool edited) { window_.setWindowModified(edited); }

void WindowRemoteHost::refreshHeaderState() { window_.refreshHeaderState(); }

void WindowRemoteHost::refreshConnection() {
  const HeaderState::Connection connection = HeaderState::connection(window_.remote);
  window_.headerBar()->setConnection(connection.host, connection.lost ? HeaderBarView::ConnectionStatus::lost
                                                                      : HeaderBarView::ConnectionStatus::connected);
}

void WindowRemoteHost::presentSaveAlert(const std::string& title, const std::string& message) {
  window_.presentSaveAlert(title, message);
}

}  // namespace quarn
