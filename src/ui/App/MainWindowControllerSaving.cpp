// The window as its saving sees it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowRemoteHost.h"
#include "ui/App/WindowSaving.h"

namespace quarn {

namespace {

// Builds the window's saving area and gives it an adapter that passes a remote save, with its
// completion, to the remote host's flow. The layout must be made first, as both the saving area
// and the chrome are built on it.
class SavingWindow final : public WindowAdapter<WindowSaving::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  void saveRemote(WindowSaving::SaveCompletion completion) override {
    // The first remote save makes the remote host, which needs the saving, disk and opening areas
    // in place.
    window_.remoteHost().flow.saveRemote(std::move(completion));
  }
};

}  // namespace

std::unique_ptr<WindowSaving> MainWindowController::State::makeSaving(MainWindowController& window) {
  return std::make_unique<WindowSaving>(window.state_->context, *window.state_->layout, window.chrome(),
                                        std::make_unique<SavingWindow>(window), window.state_->services,
                                        window.state_->context.prompter_);
}

}  // namespace quarn
