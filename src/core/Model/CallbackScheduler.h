#pragma once
// Where callbacks of background producers run.
#include <functional>

namespace quarn {

class CallbackScheduler {
 public:
  virtual ~CallbackScheduler() = default;
  // Runs the callback later, never inside this call.
  virtual void schedule(std::function<void()> callback) = 0;
};

// Submits to the main queue, also when called on the main thread; callbacks run in order.
struct MainQueueScheduler final : CallbackScheduler {
  void schedule(std::function<void()> callback) override;
};

}  // namespace quarn
