#pragma once
// The one interface every service client implements: send a request, hear its events on the
// main thread, and cancel it.
#include <functional>
#include <memory>

#include "AI/AIEvent.h"
#include "AI/AIProviderKind.h"
#include "AI/AIRequest.h"

namespace quarn {

class AICancellable {
 public:
  virtual ~AICancellable() = default;
  virtual void cancel() = 0;
};

// Handed out for a request that never started (no key stored).
class NoopCancellable final : public AICancellable {
 public:
  void cancel() override {}
};

class AIProvider {
 public:
  virtual ~AIProvider() = default;
  virtual AIProviderKind kind() const = 0;
  // Starts an independent request. onEvent is always called on the main thread, and a request
  // ends with exactly one error or done event.
  virtual std::shared_ptr<AICancellable> send(const AIRequest& request,
                                              std::function<void(const AIEvent&)> onEvent) = 0;
};

}  // namespace quarn
