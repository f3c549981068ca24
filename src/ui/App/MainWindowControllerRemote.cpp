// The window's remote document, as its remote host's flow keeps it.
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowRemoteHost.h"

namespace quarn {

WindowRemoteHost& MainWindowController::remoteDocument() {
  if (!remoteHost_) remoteHost_ = std::make_shared<WindowRemoteHost>(*this);
  return *remoteHost_;
}

void MainWindowController::openRemote(const std::shared_ptr<ContentProvider>& provider,
                                      const RemoteDocumentContext& context) {
  remoteDocument().flow.openRemote(provider, context);
}

}  // namespace quarn
