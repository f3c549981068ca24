#include "ui/App/AssistantCommandFamily.h"

#include "AI/AICoordinator.h"
#include "AI/CachedAIKeyStatus.h"

namespace quarn {

AssistantCommandFamily::AssistantCommandFamily(Assistant assistant, KeyStores keyStores,
                                               std::shared_ptr<DefaultsStore> defaults,
                                               std::function<void()> refreshPanel)
    : assistant_(std::move(assistant)),
      keyStores_(std::move(keyStores)),
      defaults_(std::move(defaults)),
      refreshPanel_(std::move(refreshPanel)) {}

void AssistantCommandFamily::editSelectionWithAI() {
  if (AICoordinator* coordinator = assistant_()) coordinator->editSelection();
}

void AssistantCommandFamily::chooseAIProvider() {
  if (AICoordinator* coordinator = assistant_()) coordinator->chooseProvider();
}

void AssistantCommandFamily::setAIAPIKey() {
  if (AICoordinator* coordinator = assistant_()) coordinator->setApiKey();
}

const AIKeyStatusSource* AssistantCommandFamily::aiKeyStatus() const { return keyStatus().get(); }

std::shared_ptr<CachedAIKeyStatus> AssistantCommandFamily::keyStatus() const {
  if (!keyStatus_) {
    std::shared_ptr<const SecretStoreResolving> stores = keyStores_ ? keyStores_() : nullptr;
    keyStatus_ = std::make_shared<CachedAIKeyStatus>(std::make_shared<AIKeyStatusReader>(stores, defaults_));
    // The keyring answered: the assistant panel's key line shows it (menus read it as they open).
    keyStatus_->onChange = refreshPanel_;
  }
  return keyStatus_;
}

void AssistantCommandFamily::keyStatusChanged() {
  if (!keyStatus_) return;
  keyStatus_->keyStatusChanged();
  // The panel's key line asks afresh, and shows the answer when the keyring gives it.
  if (refreshPanel_) refreshPanel_();
}

}  // namespace quarn
