/*
 * Keeps tasks in a multimap sorted by due time and runs them on the caller's thread when the clock
 * is advanced. Cancelling only marks the shared handle, so a cancelled entry stays stored until
 * its time comes and is then dropped uncounted.
 */
#include "support/ManualDelayQueue.h"

namespace quarn::test {

std::shared_ptr<DelayedTask> ManualDelayQueue::schedule(std::chrono::nanoseconds delay, Task task) {
  auto handle = std::make_shared<DelayedTask>();
  entries_.emplace(now_ + delay, Entry{std::move(task), handle});
  return handle;
}

std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)> ManualDelayQueue::scheduler() {
  return [this](std::chrono::nanoseconds delay, Task task) { return schedule(delay, std::move(task)); };
}

void ManualDelayQueue::advance(std::chrono::nanoseconds by) {
  const auto until = now_ + by;
  while (!entries_.empty() && entries_.begin()->first <= until) {
    // The clock stands at the task's own deadline and the entry is gone before it runs, so a task
    // may schedule more. In an advance by 100, a task due at 30 that schedules another 50 later
    // sees that one run at 80.
    auto first = entries_.begin();
    now_ = first->first;
    Entry entry = std::move(first->second);
    entries_.erase(first);
    if (entry.handle->isCancelled()) continue;
    ++ran_;
    entry.task();
  }
  now_ = until;
}

size_t ManualDelayQueue::waiting() const {
  size_t count = 0;
  for (const auto& [due, entry] : entries_) count += entry.handle->isCancelled() ? 0 : 1;
  return count;
}

}  // namespace quarn::test
