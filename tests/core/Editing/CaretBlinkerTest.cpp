/*
 * Runs the caret blinker on a timer fired by hand, so its on and off sequence can be checked
 * without waiting, and once on the real main queue. The fake scheduler keeps the requested tasks
 * with their cancel handles; firing the newest flips the caret and arms the next one. The tests
 * then compare visibility, the reported changes and the handles.
 */
#include "Editing/CaretBlinker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace quarn;
using namespace std::chrono_literals;

namespace {

// Holds the blinker's timer so a test can fire it by hand.
struct ManualTimer {
  struct Entry {
    std::chrono::nanoseconds delay;
    Task task;
    std::shared_ptr<DelayedTask> handle;
  };
  std::vector<Entry> armed;

  // The returned function captures this, so the timer has to outlive a blinker that may still arm
  // it; the tests declare the timer first for that reason.
  CaretBlinker::Scheduler scheduler() {
    return [this](std::chrono::nanoseconds delay, Task task) {
      auto handle = std::make_shared<DelayedTask>();
      armed.push_back(Entry{delay, std::move(task), handle});
      return handle;
    };
  }
  // Fires the latest armed timer unless it was cancelled; true when it ran.
  bool fire() {
    // Taken by value because the task re-arms, which appends to armed and may move its storage; a
    // reference would dangle while the task runs.
    Entry entry = armed.back();
    if (entry.handle->isCancelled()) return false;
    entry.task();
    return true;
  }
};

}  // namespace

TEST(CaretBlinkerTest, RestartShowsTheCaretAndTicksToggleIt) {
  ManualTimer timer;
  CaretBlinker blinker(timer.scheduler());
  std::vector<bool> changes;
  blinker.onChange = [&](bool visible) { changes.push_back(visible); };
  EXPECT_FALSE(blinker.isVisible());

  blinker.restart();
  EXPECT_TRUE(blinker.isVisible());
  ASSERT_EQ(timer.armed.size(), 1u);
  EXPECT_EQ(timer.armed[0].delay, 550ms);

  EXPECT_TRUE(timer.fire());
  EXPECT_FALSE(blinker.isVisible());
  EXPECT_TRUE(timer.fire());
  EXPECT_TRUE(blinker.isVisible());
  EXPECT_EQ(timer.armed.size(), 3u);  // re-armed after every tick
  EXPECT_EQ(timer.armed.back().delay, 550ms);
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST(CaretBlinkerTest, RestartWhileVisibleIsSilentUntilTheNextTick) {
  ManualTimer timer;
  CaretBlinker blinker(timer.scheduler());
  int calls = 0;
  blinker.onChange = [&](bool) { ++calls; };
  blinker.restart();
  ASSERT_EQ(calls, 1);
  auto first = timer.armed.back().handle;

  blinker.restart();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(first->isCancelled());  // the old timer never ticks
  EXPECT_TRUE(timer.fire());
  EXPECT_EQ(calls, 2);
}

TEST(CaretBlinkerTest, StopHidesOnceAndCancelsTheTimer) {
  ManualTimer timer;
  CaretBlinker blinker(timer.scheduler());
  std::vector<bool> changes;
  blinker.onChange = [&](bool visible) { changes.push_back(visible); };
  blinker.restart();
  blinker.stop();
  blinker.stop();
  EXPECT_FALSE(blinker.isVisible());
  EXPECT_FALSE(blinker.isRunning());
  EXPECT_FALSE(timer.fire());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  // Stopping a blinker that was never started says nothing.
  CaretBlinker idle(timer.scheduler());
  int calls = 0;
  idle.onChange = [&](bool) { ++calls; };
  idle.stop();
  EXPECT_EQ(calls, 0);
}

TEST(CaretBlinkerTest, ReleasedBlinkerGetsNoTicks) {
  ManualTimer timer;
  int calls = 0;
  {
    CaretBlinker blinker(timer.scheduler());
    blinker.onChange = [&](bool) { ++calls; };
    blinker.restart();
  }
  EXPECT_TRUE(timer.armed.back().handle->isCancelled());
  // Calls the task directly, past the cancel check in fire(), after the blinker is gone. The count
  // stays at 1, from restart() alone.
  timer.armed.back().task();  // even a tick that slipped through finds nothing to flip
  EXPECT_EQ(calls, 1);
}

TEST(CaretBlinkerTest, TicksOnTheMainQueueByDefault) {
  MainQueue::drain();
  CaretBlinker blinker;
  std::vector<bool> changes;
  blinker.onChange = [&](bool visible) { changes.push_back(visible); };
  blinker.restart();
  EXPECT_TRUE(MainQueue::runUntil([&] { return changes.size() >= 2; }, 10s));
  // Only the first two changes are compared, as further ticks may arrive before the wait ends.
  EXPECT_EQ((std::vector<bool>(changes.begin(), changes.begin() + 2)), (std::vector<bool>{true, false}));
  blinker.stop();
}
