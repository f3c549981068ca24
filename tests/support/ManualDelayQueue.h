#pragma once
// A stand-in for the main queue's delayed tasks with a clock the test moves by hand, so that
// debounce behaviour is checked exactly and without waiting.
#include <chrono>
#include <map>
#include <memory>

#include "platform/Dispatch.h"

namespace quarn::test {

class ManualDelayQueue {
 public:
  std::shared_ptr<DelayedTask> schedule(std::chrono::nanoseconds delay, Task task);
  // A scheduler function bound to this queue (the queue must outlive it).
  std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)> scheduler();

  // Moves the clock forward, running every task that falls due, in deadline order.
  void advance(std::chrono::nanoseconds by);
  std::chrono::nanoseconds now() const { return now_; }
  // Tasks that ran, and tasks waiting that were not cancelled.
  size_t ran() const { return ran_; }
  size_t waiting() const;

 private:
  struct Entry {
    Task task;
    std::shared_ptr<DelayedTask> handle;
  };
  std::multimap<std::chrono::nanoseconds, Entry> entries_;
  std::chrono::nanoseconds now_{0};
  size_t ran_ = 0;
};

}  // namespace quarn::test
