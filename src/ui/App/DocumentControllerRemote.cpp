// The document controller's side of remote work: the remote sessions wired to the active window,
// remote documents in new tabs and remote workspace folders.
#include "Remote/RemoteSessionCoordinator.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"

namespace quarn {

// The closure owns the provider and a copy of the context, so neither depends on the caller's
// objects once addTab has it. The new tab's window then opens the document through its own remote
// opening.
void DocumentController::openRemoteDocument(std::shared_ptr<ContentProvider> provider,
                                            const RemoteDocumentContext& context) {
  addTab([provider = std::move(provider), context](MainWindowController& window) {
    window.opening().remote.openRemote(provider, context);
  });
}

// Drops the stored workspace root before showing the folder, so an earlier value under that key
// does not remain beside a remote root. The final true also brings up the navigator panel.
void DocumentController::openRemoteWorkspace(const std::filesystem::path& url, std::shared_ptr<DirectoryLister> lister) {
  // A remote folder is never restored.
  defaults_->remove(kWorkspaceRootKey);
  showWorkspaceFolder(url, std::move(lister), true);
}

// Each closure asks for the active window when it is called, so the sessions follow the user from
// window to window, and holds the controller weakly, since the shared sessions object may outlive
// it.
std::shared_ptr<RemoteSessionCoordinator> DocumentController::makeRemoteSessions() {
  auto sessions = std::make_shared<RemoteSessionCoordinator>();
  QPointer<DocumentController> self(this);
  sessions->activeDocument = [self]() -> std::optional<RemoteSessionCoordinator::ActiveDocument> {
    if (!self || !self->active()) return std::nullopt;
    // The window is fixed at this point: the close action in the result acts on the window whose
    // remote was reported, even if another has become active since, and does nothing once that
    // window is gone.
    QPointer<MainWindowController> window = self->active();
    return RemoteSessionCoordinator::ActiveDocument{window->remote, [window] {
                                                      if (window) window->tab().flow.performClose();
                                                    }};
  };
  sessions->openDocument = [self](std::shared_ptr<ContentProvider> provider, const RemoteDocumentContext& context) {
    if (self) self->openRemoteDocument(std::move(provider), context);
  };
  sessions->openFolder = [self](const std::filesystem::path& url, std::shared_ptr<DirectoryLister> lister) {
    if (self) self->openRemoteWorkspace(url, std::move(lister));
  };
  // Null when no window is active, so whoever asks has to check before prompting.
  sessions->prompter = [self]() -> WindowPrompter* {
    return self && self->active() ? &self->active()->prompter() : nullptr;
  };
  return sessions;
}

}  // namespace quarn
