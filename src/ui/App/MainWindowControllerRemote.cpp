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
};

}  // namespace

WindowRemoteHost& MainWindowController::remoteHost() {
  if (!state_->remoteHost)
    state_->remoteHost = std::make_shared<WindowRemoteHost>(state_->context, *state_->saving, *state_->disk,
                                                            std::make_unique<RemoteWindow>(*this));
  return *state_->remoteHost;
}

}  // namespace quarn
