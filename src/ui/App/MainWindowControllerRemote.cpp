// The window's remote document, as its remote host's flow keeps it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowRemoteHost.h"

namespace quarn {

WindowRemoteHost& MainWindowController::remoteHost() {
  if (!state_->remoteHost) state_->remoteHost = std::make_shared<WindowRemoteHost>(*this);
  return *state_->remoteHost;
}

void MainWindowController::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                      const RemoteDocumentContext& context) {
  remoteHost().flow.openRemote(provider, context);
}

}  // namespace quarn
