#pragma once
// The key status the "AI Key Status" item shows, which menus and the palette ask for all the time.
// A keyring lookup is a round trip to the Secret Service, so each provider's status is read once
// and kept until a key is stored (keyStatusChanged) or another provider is selected; a change of
// the provider's verification flags, which replies set, is noticed at the next question. Main
// thread.
#include <memory>
#include <optional>

#include "AI/AIKeyState.h"
#include "AI/AIKeyStatus.h"

namespace quarn {

class CachedAIKeyStatus final : public AIKeyStatusSource {
 public:
  explicit CachedAIKeyStatus(std::shared_ptr<const AIKeyStatusReader> reader) : reader_(std::move(reader)) {}

  AIKeyStatusReport currentKeyStatus() const override;
  // A key was stored or the provider chosen: the next question reads afresh.
  void keyStatusChanged() { kept_.reset(); }

 private:
  struct Kept {
    AIProviderKind kind;
    bool verifiedFlag;
    bool failedFlag;
    AIKeyStatus status;
  };

  std::shared_ptr<const AIKeyStatusReader> reader_;
  mutable std::optional<Kept> kept_;
};

}  // namespace quarn
