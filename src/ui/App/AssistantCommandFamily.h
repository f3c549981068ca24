#pragma once
// The assistant's commands: editing the selection, choosing the provider and storing its key
// through the application's assistant, and the key status the AI menu and the assistant panel
// show. Owned by the document controller. Main thread.
#include <functional>
#include <memory>

#include "Commands/CommandScope.h"

namespace quarn {

class AICoordinator;
class CachedAIKeyStatus;
class DefaultsStore;
class SecretStoreResolving;

class AssistantCommandFamily final : public AssistantCommandActions {
 public:
  using KeyStores = std::function<std::shared_ptr<const SecretStoreResolving>()>;
  // The application's assistant, made on first use; none without one.
  using Assistant = std::function<AICoordinator*()>;

  // The key stores are where the key status looks (none: no key anywhere); the panel refresh runs
  // when the keyring has answered.
  AssistantCommandFamily(Assistant assistant, KeyStores keyStores, std::shared_ptr<DefaultsStore> defaults,
                         std::function<void()> refreshPanel);
  AssistantCommandFamily(const AssistantCommandFamily&) = delete;
  AssistantCommandFamily& operator=(const AssistantCommandFamily&) = delete;

  void editSelectionWithAI() override;
  void chooseAIProvider() override;
  void setAIAPIKey() override;
  const AIKeyStatusSource* aiKeyStatus() const override;
  // The key status, made on first use; the assistant panel shows the same one.
  std::shared_ptr<CachedAIKeyStatus> keyStatus() const;
  // A key was stored or the provider changed: the status is asked afresh, if it was ever asked.
  void keyStatusChanged();

 private:
  Assistant assistant_;
  KeyStores keyStores_;
  std::shared_ptr<DefaultsStore> defaults_;
  std::function<void()> refreshPanel_;
  mutable std::shared_ptr<CachedAIKeyStatus> keyStatus_;
};

}  // namespace quarn
