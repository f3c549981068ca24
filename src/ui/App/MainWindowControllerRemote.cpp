// The window's remote document, as its remote host's flow keeps it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowRemoteHost.h"
#include "ui/App/WindowSaving.h"

namespace quarn {

namespace {

class RemoteWindow final : public WindowAdapter<WindowRemoteHost::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  QWidget& widget() const override { return window_; }
  const DocumentSession& session() const override { return window_.session; }
  std::optional<RemoteDocumentContext>& remote() const override { return window_.remote; }
  DocumentPerfMetrics& openMetrics() override { return window_.perf; }
  void installDocument(const std::shared_ptr<ContentProvider>& provider, const DocumentIdentity& identity) override {
    window_.opening().installDocument(provider, std::nullopt, identity, std::nullopt);
  }
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override {
    window_.presentOpenFailure(url, message);
  }
  bool isLockedByUser() const override { return window_.saving().isLockedByUser(); }
  bool isWritable() const override { return window_.saving().isWritable(); }
  bool isDirty() const override { return window_.saving().isDirty(); }
  DocumentSaveCoordinator& saveCoordinator() override { return window_.saveCoordinator(); }
  FindBarController& findBar() const override { return *window_.findBar(); }
  HeaderBarView& headerBar() const override { return *window_.headerBar(); }
  void refreshHeaderState() override { window_.refreshHeaderState(); }
  void presentSaveAlert(const std::string& title, const std::string& message) override {
    window_.presentSaveAlert(title, message);
  }
  WindowRunProgress::Banner& runBanner() const override { return window_.runBanner(); }
};

}  // namespace

WindowRemoteHost& MainWindowController::remoteHost() {
  if (!state_->remoteHost)
    state_->remoteHost = std::make_shared<WindowRemoteHost>(std::make_unique<RemoteWindow>(*this));
  return *state_->remoteHost;
}

void MainWindowController::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                      const RemoteDocumentContext& context) {
  remoteHost().flow.openRemote(provider, context);
}

}  // namespace quarn
