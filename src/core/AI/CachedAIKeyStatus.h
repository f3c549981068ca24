#pragma once
// The key status the "AI Key Status" item and the chat panel show, which menus and the palette ask
// for all the time. Whether a key is stored is a round trip to the Secret Service, and a locked
// keyring first asks the user to unlock it: that is asked off the interface thread, once per
// provider until a key is stored (keyStatusChanged) or another provider is selected, and until the
// answer comes the report says it is checking. The provider's verification flags, which replies
// set, are read at every question. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "AI/AIKeyState.h"
#include "AI/AIKeyStatus.h"

namespace quarn {

class CachedAIKeyStatus final : public AIKeyStatusSource {
 public:
  explicit CachedAIKeyStatus(std::shared_ptr<const AIKeyStatusReader> reader) : reader_(std::move(reader)) {}

  // Never waits for the keyring: a provider not asked about yet is asked now, on the keyring's
  // thread, and reads as checking until it answers.
  AIKeyStatusReport currentKeyStatus() const override;
  // A key was stored or the provider chosen: the next question asks afresh.
  void keyStatusChanged();

  // The keyring answered; the status may read differently now.
  std::function<void()> onChange;

 private:
  struct Known {
    AIProviderKind kind;
    bool keyStored;
  };

  std::shared_ptr<const AIKeyStatusReader> reader_;
  mutable std::optional<Known> known_;
  // The provider being asked about, if any, and the question's number; a newer question, or
  // keyStatusChanged, makes an older answer stale.
  mutable std::optional<AIProviderKind> asking_;
  mutable uint64_t question_ = 0;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
