#include "ui/App/WindowRemoteHost.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"

#include <QWidget>

#include "App/HeaderState.h"
#include "Model/PieceTableBuffer.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"

namespace quarn {

WindowRemoteHost::WindowRemoteHost(WindowContext& context, WindowSaving& saving, WindowDiskHost& disk,
                                   WindowOpening& opening)
    : flow(*this),
      context_(context),
      saving_(saving),
      disk_(disk),
      opening_(opening),
      progress_(context_.runBanner()) {}

DocumentPerfMetrics& WindowRemoteHost::openMetrics() { return context_.openMetrics(); }

void WindowRemoteHost::installRemoteDocument(const std::shared_ptr<ContentProvider>& provider,
                                             const RemoteDocumentContext& context, const RemoteDocumentTitles& titles) {
  // The context is in place before the header and pills are derived for the new document.
  std::optional<RemoteDocumentContext> previous = std::exchange(context_.remote(), context);
  try {
    opening_.installDocument(provider, std::nullopt, titles.identity, std::nullopt);
  } catch (...) {
    context_.remote() = std::move(previous);
    throw;
  }
  context_.widget().setWindowTitle(QString::fromStdString(titles.windowTitle));
  context_.widget().setWindowIconText(QString::fromStdString(titles.tabTitle));
}

void WindowRemoteHost::presentOpenFailure(const std::filesystem::path& url, const std::string& message) {
  opening_.presentOpenFailure(url, message);
}

std::optional<RemoteDocumentContext> WindowRemoteHost::remoteDocument() const { return context_.remote(); }

bool WindowRemoteHost::isDocumentWriteLocked() const { return saving_.isLockedByUser() || !saving_.isWritable(); }

bool WindowRemoteHost::isDocumentDirty() const { return saving_.isDirty(); }

DocumentSaveCoordinator& WindowRemoteHost::saveCoordinator() { return saving_.coordinator(); }

void WindowRemoteHost::searchReopenedDocument(const std::shared_ptr<ContentProvider>& provider) {
  const DocumentSession& session = context_.session();
  context_.findBar().setSearchProvider(provider, session.documentBuffer ? session.bomLength : 0);
}

void WindowRemoteHost::findBarDocumentDidEdit() { context_.findBar().documentDidEdit(); }

void WindowRemoteHost::setEdited(bool edited) { context_.widget().setWindowModified(edited); }

void WindowRemoteHost::refreshHeaderState() { disk_.refreshHeaderState(); }

void WindowRemoteHost::refreshConnection() {
  const HeaderState::Connection connection = HeaderState::connection(context_.remote());
  context_.headerBar().setConnection(connection.host, connection.lost ? HeaderBarView::ConnectionStatus::lost
                                                                      : HeaderBarView::ConnectionStatus::connected);
}

void WindowRemoteHost::presentSaveAlert(const std::string& title, const std::string& message) {
  saving_.presentSaveAlert(title, message);
}

}  // namespace quarn
