// The window's remote document: installed from the provider the remote sessions opened, named
// after its host and path, and saved back through the host. The flow lives in core; the window
// hosts it.
#include "App/HeaderState.h"
#include "App/RemoteDocumentFlow.h"
#include "Model/PieceTableBuffer.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/ChromeLabel.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Chrome/HeaderBarView.h"

namespace quarn {

class MainWindowController::RemoteHost final : public RemoteDocumentHost {
 public:
  explicit RemoteHost(MainWindowController& window) : flow(*this), window_(window) {}

  DocumentPerfMetrics& openMetrics() override { return window_.perf; }
  void installRemoteDocument(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context,
                             const RemoteDocumentTitles& titles) override {
    // The context is in place before the header and pills are derived for the new document.
    std::optional<RemoteDocumentContext> previous = std::exchange(window_.remote, context);
    try {
      window_.installDocument(provider, std::nullopt, titles.identity, std::nullopt);
    } catch (...) {
      window_.remote = std::move(previous);
      throw;
    }
    window_.setWindowTitle(QString::fromStdString(titles.windowTitle));
    window_.setWindowIconText(QString::fromStdString(titles.tabTitle));
  }
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override {
    window_.presentOpenFailure(url, message);
  }

  std::optional<RemoteDocumentContext> remoteDocument() const override { return window_.remote; }
  bool isDocumentWriteLocked() const override { return window_.isLockedByUser() || !window_.isWritable(); }
  bool isDocumentDirty() const override { return window_.isDirty(); }
  DocumentSaveCoordinator& saveCoordinator() override { return window_.saveCoordinator(); }
  void searchReopenedDocument(const std::shared_ptr<ContentProvider>& provider) override {
    const bool hasBuffer = window_.session.documentBuffer != nullptr;
    window_.findBar_->setSearchProvider(provider, hasBuffer ? window_.session.bomLength : 0);
  }
  void findBarDocumentDidEdit() override { window_.findBar_->documentDidEdit(); }
  void setEdited(bool edited) override { window_.setWindowModified(edited); }
  void refreshHeaderState() override { window_.refreshHeaderState(); }
  void refreshConnection() override {
    const HeaderState::Connection connection = HeaderState::connection(window_.remote);
    window_.headerBar_->setConnection(connection.host, connection.lost ? HeaderBarView::ConnectionStatus::lost
                                                                       : HeaderBarView::ConnectionStatus::connected);
  }
  void presentSaveAlert(const std::string& title, const std::string& message) override {
    window_.presentSaveAlert(title, message);
  }
  void showRunProgress(const std::string& message, std::function<void()> cancel) override {
    shownMessage_ = message;
    window_.showBanner(message, BannerButton{"Cancel", std::move(cancel)}, std::nullopt);
  }
  // A banner another flow put up meanwhile stays.
  void hideRunProgress() override {
    if (window_.banner()->messageLabel()->text().toStdString() == shownMessage_) window_.hideBanner();
  }

  RemoteDocumentFlow flow;

 private:
  MainWindowController& window_;
  std::string shownMessage_;
};

void MainWindowController::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                      const RemoteDocumentContext& context) {
  if (!remoteHost_) remoteHost_ = std::make_shared<RemoteHost>(*this);
  remoteHost_->flow.openRemote(provider, context);
}

void MainWindowController::saveRemote(SaveCompletion completion) {
  if (!remoteHost_) remoteHost_ = std::make_shared<RemoteHost>(*this);
  remoteHost_->flow.saveRemote(std::move(completion));
}

}  // namespace quarn
