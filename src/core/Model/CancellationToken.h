#pragma once
// A flag that one thread sets and a long-running task polls between chunks of work.
#include <atomic>

namespace quarn {

class CancellationToken {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace quarn
