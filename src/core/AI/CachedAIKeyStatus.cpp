#include "AI/CachedAIKeyStatus.h"

namespace quarn {

AIKeyStatusReport CachedAIKeyStatus::currentKeyStatus() const {
  if (!reader_->defaults) return reader_->currentKeyStatus();
  const DefaultsStore& defaults = *reader_->defaults;
  const AIProviderKind kind = AIProviderSelection::current(defaults);
  const bool verified = defaults.boolean(AIKeyState::verifiedKey(kind)).value_or(false);
  const bool failed = defaults.boolean(AIKeyState::failedKey(kind)).value_or(false);
  if (!kept_ || kept_->kind != kind || kept_->verifiedFlag != verified || kept_->failedFlag != failed)
    kept_ = Kept{kind, verified, failed, reader_->status(kind)};
  return {std::string(displayName(kind)), kept_->status};
}

}  // namespace quarn
