// The window's remote document, as its remote host's flow keeps it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowRemoteHost.h"

namespace quarn {

WindowRemoteHost& MainWindowController::remoteHost() {
  if (!state_->remoteHost)
    state_->remoteHost =
        std::make_shared<WindowRemoteHost>(state_->context, *state_->saving, *state_->disk, *state_->opening);
  return *state_->remoteHost;
}

}  // namespace quarn
