// The document controller's side of the application's commands: the settings, About and quit, the
// help documents, the editor's settings, the assistant and its key status, and the dock.
#include <QPointer>

#include "AI/CachedAIKeyStatus.h"
#include "App/BuildInfo.h"
#include "App/QuarnResources.h"
#include "platform/DesktopOpener.h"
#include "platform/WindowPrompter.h"
#include "ui/App/DockController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/DocumentController.h"
#include "ui/Dock/Panels/NavigatorContentViewController.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"

namespace quarn {

void DocumentController::showPreferences() {
  if (PreferencesPresenter* presenter = preferences()) presenter->show();
}

void DocumentController::showAbout() {
  if (onShowAbout) onShowAbout();
}

void DocumentController::quit() {
  if (onRequestQuit) onRequestQuit();
}

QUrl DocumentController::helpDocumentURL(const std::filesystem::path& bundle, const std::string& name) {
  if (std::optional<std::filesystem::path> file = QuarnResources::url(bundle, name, "md"))
    return QUrl::fromLocalFile(QString::fromStdString(file->string()));
  return QUrl(QString::fromStdString(BuildInfo::websiteURL()));
}

void DocumentController::openBundledDocument(const std::string& name) {
  const QUrl url = helpDocumentURL(helpBundle ? *helpBundle : QuarnResources::bundle(), name);
  if (openExternally) {
    openExternally(url);
    return;
  }
  const std::string target = (url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString();
  QPointer<DocumentController> self(this);
  DesktopOpener::open(target, [self, url, target](std::optional<std::string> failure) {
    if (!failure || !self || !self->active()) return;
    const std::string shown = url.isLocalFile() ? std::filesystem::path(target).filename().string() : target;
    self->active()->prompter().presentAlert({AlertRequest::Style::warning,
                                             "Couldn\u2019t open \u201C" + shown + "\u201D",
                                             *failure + (url.isLocalFile() ? " The file is " + target + "." : ""),
                                             {}},
                                            nullptr);
  });
}

std::shared_ptr<AppSettings> DocumentController::appSettings() const { return windowServices_.settings; }

void DocumentController::editSelectionWithAI() {
  if (AICoordinator* coordinator = ai()) coordinator->editSelection();
}

void DocumentController::chooseAIProvider() {
  if (AICoordinator* coordinator = ai()) coordinator->chooseProvider();
}

void DocumentController::setAIAPIKey() {
  if (AICoordinator* coordinator = ai()) coordinator->setApiKey();
}

const AIKeyStatusSource* DocumentController::aiKeyStatus() const {
  if (!keyStatus_) {
    std::shared_ptr<const SecretStoreResolving> stores = factories_.keyStores ? factories_.keyStores() : nullptr;
    keyStatus_ = std::make_shared<CachedAIKeyStatus>(std::make_shared<AIKeyStatusReader>(stores, defaults_));
    // The keyring answered: the assistant panel's key line shows it (menus read it as they open).
    QPointer<DocumentController> self(const_cast<DocumentController*>(this));
    keyStatus_->onChange = [self] {
      if (self && self->dock_) self->dock_->refresh(DockPanel::assistant);
    };
  }
  return keyStatus_.get();
}

// MARK: Dock

// The dock's stored state and operations for the panel commands.
class DocumentController::DockActions final : public DockCommandActions {
 public:
  explicit DockActions(DocumentController& documents) : documents_(documents) {}

  bool isPanelVisible(DockPanel panel) const override { return dock().isVisible(panel); }
  void showPanel(DockPanel panel) override {
    dock().show(panel);
    // Shown by the user: a panel with a field for typing (the shell's command, the SQL statement)
    // takes the keys at once.
    std::shared_ptr<DockPanelDescriptor> shown = dock().descriptor(panel);
    QWidget* content = shown ? shown->contentViewController() : nullptr;
    if (content && content->focusProxy() && content->isVisible()) content->setFocus(Qt::OtherFocusReason);
  }
  void hidePanel(DockPanel panel) override { dock().hide(panel); }
  DockSide dockSide(DockPanel panel) const override { return dock().dockSide(panel); }
  void toggleSide(DockPanel panel) override { dock().toggleSide(panel); }
  bool isPanelFloating(DockPanel panel) const override { return dock().placement(panel) == Placement::floating; }
  void toggleDocked(DockPanel panel) override { dock().toggleDocked(panel); }
  bool hasWorkspaceFolderView() const override { return folderView() != nullptr; }
  bool showsHiddenFiles() const override {
    WorkspaceContentViewController* folder = folderView();
    return folder && folder->showHidden;
  }
  void toggleHiddenFiles() override {
    if (WorkspaceContentViewController* folder = folderView()) {
      folder->showHidden = !folder->showHidden;
      folder->reload();
    }
  }

 private:
  DockController& dock() const { return documents_.dock(); }
  // The navigator's folder section, once the navigator made its content and a folder is open in
  // it; looking never makes the content.
  WorkspaceContentViewController* folderView() const {
    auto* navigator = dynamic_cast<LazyContentDockPanelDescriptor<NavigatorContentViewController>*>(
        dock().descriptor(DockPanel::navigator).get());
    NavigatorContentViewController* content = navigator ? navigator->lazyContent().existing() : nullptr;
    return content ? content->folderVC() : nullptr;
  }

  DocumentController& documents_;
};

DockCommandActions* DocumentController::dockActions() {
  if (!dockActions_) dockActions_ = std::make_shared<DockActions>(*this);
  return dockActions_.get();
}

}  // namespace quarn
