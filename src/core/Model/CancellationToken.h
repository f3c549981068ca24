#pragma once
// A flag that one thread sets and a long-running task polls between chunks of work.
#include <atomic>

namespace quarn {

// Stops an operation running elsewhere. Any thread may call cancel(), any number of times.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
};

class CancellationToken final : public Cancellable {
 public:
  void cancel() override { cancelled_.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace quarn
