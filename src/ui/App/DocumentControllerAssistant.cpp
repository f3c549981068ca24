// The document controller's side of the assistant: one coordinator for the application over the
// active window, its providers made for the settings with keys from the keyring; the assistant's
// commands and the key status the AI menu and the assistant panel show.
#include "AI/AIProviderFactory.h"
#include "AI/AssistantCoordinator.h"
#include "AI/CachedAIKeyStatus.h"
#include "AI/KeychainSecretStore.h"
#include "ui/AI/AIChatContentViewController.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowAssistantHost.h"

namespace quarn {

std::shared_ptr<AICoordinator> DocumentController::makeAssistant() {
  QPointer<DocumentController> self(this);
  AssistantCoordinator::Services services;
  services.activeWindow = [self]() -> std::shared_ptr<AIEditHost> {
    if (!self || !self->active()) return nullptr;
    return self->active()->assistantHost();
  };
  services.defaults = defaults_;
  services.keyRecorder = std::make_shared<AIKeyStateRecorder>(defaults_);
  services.keyWriters = std::make_shared<KeychainSecretWriters>();
  // The key stores the key status reads, so that both see the same keys.
  std::shared_ptr<const SecretStoreResolving> stores = factories_.keyStores ? factories_.keyStores() : nullptr;
  if (!stores) stores = std::make_shared<KeychainSecretStores>();
  services.makeProvider = [defaults = defaults_, stores](AIProviderKind kind) {
    return AIProviderFactory::make(kind, *defaults, *stores);
  };
  auto coordinator = std::make_shared<AssistantCoordinator>(std::move(services));
  // The panel is built anew, with the new client, the next time it shows.
  coordinator->onProviderChanged = [self] {
    if (self) self->dock().reset(DockPanel::assistant);
  };
  return coordinator;
}

std::shared_ptr<AgentToolProvider> DocumentController::makeAgentTools() {
  QPointer<DocumentController> self(this);
  auto tools = std::make_shared<AgentToolProvider>();
  tools->activeDocument = [self]() -> std::shared_ptr<AgentToolWindow> {
    if (!self || !self->active()) return nullptr;
    return self->active()->assistantHost();
  };
  // The navigator's folder, listed as its tree lists it: hidden names as "Show Hidden Files" says, a
  // folder on a host through its lister (walked on the pool, as the tree lists it).
  tools->workspaceRoot = [self]() -> std::optional<std::filesystem::path> {
    return self ? self->workspaceRoot() : std::nullopt;
  };
  tools->workspaceListing = [self]() -> std::optional<WorkspaceListing> {
    return self ? self->workspaceListing() : std::nullopt;
  };
  return tools;
}

AIChatContentViewController* DocumentController::makeAssistantPanel(QWidget* parent) {
  QPointer<DocumentController> self(this);
  std::shared_ptr<const SecretStoreResolving> stores = factories_.keyStores ? factories_.keyStores() : nullptr;
  if (!stores) stores = std::make_shared<KeychainSecretStores>();
  auto provider = AIProviderFactory::make(AIProviderSelection::current(*defaults_), *defaults_, *stores);
  auto context = [self]() -> ChatContext {
    if (!self || !self->active()) return {};
    return self->active()->assistantHost()->assembleAIContext(DocumentContextAssembler::kDefaultBudgetBytes);
  };
  auto dispatchers = [self] {
    AgentToolProvider* tools = self ? self->tools() : nullptr;
    return ToolDispatcher{tools ? tools->makeToolContext() : ToolContext::empty()};
  };
  return new AIChatContentViewController(std::move(provider), std::make_shared<AIKeyStateRecorder>(defaults_),
                                         keyStatus(), defaults_, std::move(context), std::move(dispatchers), parent);
}

void DocumentController::editSelectionWithAI() {
  if (AICoordinator* coordinator = ai()) coordinator->editSelection();
}

void DocumentController::chooseAIProvider() {
  if (AICoordinator* coordinator = ai()) coordinator->chooseProvider();
}

void DocumentController::setAIAPIKey() {
  if (AICoordinator* coordinator = ai()) coordinator->setApiKey();
}

const AIKeyStatusSource* DocumentController::aiKeyStatus() const { return keyStatus().get(); }

std::shared_ptr<CachedAIKeyStatus> DocumentController::keyStatus() const {
  if (!keyStatus_) {
    // Where the keys are looked up; none: no key anywhere.
    std::shared_ptr<const SecretStoreResolving> stores = factories_.keyStores ? factories_.keyStores() : nullptr;
    keyStatus_ = std::make_shared<CachedAIKeyStatus>(std::make_shared<AIKeyStatusReader>(stores, defaults_));
    // The keyring answered: the assistant panel's key line shows it (menus read it as they open).
    QPointer<const DocumentController> self(this);
    keyStatus_->onChange = [self] {
      if (self && self->dock_) self->dock_->refresh(DockPanel::assistant);
    };
  }
  return keyStatus_;
}

void DocumentController::keyStatusChanged() {
  if (!keyStatus_) return;
  keyStatus_->keyStatusChanged();
  // The panel's key line asks afresh, and shows the answer when the keyring gives it.
  if (dock_) dock_->refresh(DockPanel::assistant);
}

}  // namespace quarn
