/*
 * Answers for the current provider from a remembered keyring result, asking on the keyring queue
 * when none fits and taking the reply back on the main queue. Asking and resetting both raise
 * question_, so a reply carrying an older number is dropped.
 */
#include "AI/CachedAIKeyStatus.h"

#include "AI/KeyringQueue.h"

namespace quarn {

AIKeyStatusReport CachedAIKeyStatus::currentKeyStatus() const {
  if (!reader_->defaults) return reader_->currentKeyStatus();
  const DefaultsStore& defaults = *reader_->defaults;
  const AIProviderKind kind = AIProviderSelection::current(defaults);
  const std::string name(displayName(kind));
  if (!requiresAPIKey(kind)) return {name, AIKeyStatus::notRequired};
  if (known_ && known_->kind == kind) return {name, AIKeyState::status(kind, known_->keyStored, defaults)};
  if (asking_ != kind) {
    asking_ = kind;
    const uint64_t question = ++question_;
    std::weak_ptr<const int> alive = lifetime_;
    KeyringQueue::async([this, alive, kind, question, stores = reader_->stores] {
      const bool stored = AIKeyState::keyStored(kind, stores.get());
      MainQueue::async([this, alive, kind, question, stored] {
        // The lifetime check comes first because question_ belongs to an object that may be gone;
        // the keyring step uses only kind and stores.
        if (alive.expired() || question != question_) return;
        asking_.reset();
        known_ = Known{kind, stored};
        if (onChange) onChange();
      });
    });
  }
  return {name, AIKeyStatus::missing, true};
}

void CachedAIKeyStatus::keyStatusChanged() {
  known_.reset();
  asking_.reset();
  ++question_;
}

}  // namespace quarn
