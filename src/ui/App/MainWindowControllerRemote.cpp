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
  void refreshHeaderState() override { window_.refreshHeaderState(); }
  void presentSaveAlert(const std::string& title, const std::string& message) override {
    window_.presentSaveAlert(title, message);
  }
};

}  // namespace

WindowRemoteHost& MainWindowController::remoteHost() {
  if (!state_->remoteHost)
    state_->remoteHost = std::make_shared<WindowRemoteHost>(state_->context, std::make_unique<RemoteWindow>(*this));
  return *state_->remoteHost;
}

}  // namespace quarn
