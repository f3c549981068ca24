/*
 * Lets watcher tests choose what triggers a check and when callbacks run. ObservedEvents goes
 * through to the system's sources but can leave out the file events or mute the timer. ManualPoll
 * swaps the timer for one that fires when the test calls tick, and HoldingScheduler keeps
 * callbacks until release.
 */
#include "support/WatchSupport.h"

#include <chrono>

namespace quarn::test {

using namespace std::chrono_literals;

const char* toString(Triggers triggers) {
  switch (triggers) {
    case Triggers::all: return "all";
    case Triggers::pollOnly: return "pollOnly";
    case Triggers::eventsOnly: return "eventsOnly";
  }
  return "";
}

std::unique_ptr<FileEventSource> ObservedEvents::watchFile(const std::filesystem::path& path,
                                                           std::shared_ptr<SerialQueue> queue, Task handler) {
  if (triggers_ == Triggers::pollOnly) return nullptr;
  return FileEvents::system()->watchFile(path, std::move(queue), std::move(handler));
}

std::unique_ptr<FileEventSource> ObservedEvents::watchFolder(const std::filesystem::path& path,
                                                             std::shared_ptr<SerialQueue> queue, Task handler) {
  if (triggers_ == Triggers::pollOnly) return nullptr;
  return FileEvents::system()->watchFolder(path, std::move(queue), std::move(handler));
}

std::unique_ptr<FileEventSource> ObservedEvents::repeatingTimer(std::chrono::nanoseconds interval,
                                                                std::shared_ptr<SerialQueue> queue, Task handler) {
  bool mute = triggers_ == Triggers::eventsOnly;
  return FileEvents::system()->repeatingTimer(interval, std::move(queue), [ticks = ticks_, handler, mute] {
    // A muted timer still counts its ticks, so settle works without polling too. The count goes up
    // after the handler, so a counted tick has finished its work.
    if (!mute) handler();
    ++*ticks;
    MainQueue::async([] {});  // wakes a test waiting in runUntil
  });
}

bool ObservedEvents::settle() {
  // Two ticks, because the next one counted may have begun before this call; the second began
  // after it.
  int target = ticks() + 2;
  return MainQueue::runUntil([&] { return ticks() >= target; }, 10s);
}

// State shared by the source the watcher holds and the test's tick. The flags are atomic because
// the two may run on different threads.
struct ManualPoll::Timer final : FileEventSource {
  std::shared_ptr<SerialQueue> queue;
  Task handler;
  std::atomic<bool> running = false;
  std::atomic<bool> cancelled = false;

  void resume() override { running = true; }
  void cancel() override { cancelled = true; }
};

std::unique_ptr<FileEventSource> ManualPoll::repeatingTimer(std::chrono::nanoseconds,
                                                            std::shared_ptr<SerialQueue> queue, Task handler) {
  auto timer = std::make_shared<Timer>();
  timer->queue = std::move(queue);
  timer->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    // A later call replaces the timer, so tick drives the newest one.
    timer_ = timer;
  }
  // The watcher owns the source; the test keeps a view of it for tick().
  struct View final : FileEventSource {
    std::shared_ptr<Timer> timer;
    void resume() override { timer->resume(); }
    void cancel() override { timer->cancel(); }
  };
  auto view = std::make_unique<View>();
  view->timer = std::move(timer);
  return view;
}

bool ManualPoll::tick() {
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = timer_;
  }
  // A timer that has not been resumed, or has been cancelled, does not fire, and the test learns
  // so from the false.
  if (!timer || !timer->running || timer->cancelled) return false;
  timer->queue->sync(timer->handler);
  return true;
}

void HoldingScheduler::schedule(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(callback));
  }
  // The empty block wakes a test in waitUntilHolding, so that it looks at held() again.
  MainQueue::async([] {});
}

size_t HoldingScheduler::held() {
  std::lock_guard lock(mutex_);
  return held_.size();
}

void HoldingScheduler::release() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the callbacks run without the lock; one that schedules again is held for
    // the next release.
    callbacks.swap(held_);
  }
  for (auto& callback : callbacks) callback();
}

bool HoldingScheduler::waitUntilHolding() {
  // False when nothing has been scheduled within ten seconds.
  return MainQueue::runUntil([&] { return held() > 0; }, 10s);
}

}  // namespace quarn::test
