#include "platform/FileEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

struct Counter {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  Task handler() {
    return [count = count] {
      ++*count;
      MainQueue::async([] {});  // wakes runUntil
    };
  }
  int value() const { return count->load(); }
  bool waitFor(int target) const {
    return MainQueue::runUntil([&] { return value() >= target; }, 10s);
  }
};

}  // namespace

// The process shares one inotify instance, which gives every watch of one file the same
// descriptor: cancelling one source must leave the others listening.
TEST(FileEventsTest, SourcesOnTheSameFileAreIndependent) {
  TempDir dir;
  writeFile(dir / "f", "x");
  auto queue = std::make_shared<SerialQueue>(queueLabel(".filewatch"));
  Counter first, second, folder;
  auto a = FileEvents::system()->watchFile(dir / "f", queue, first.handler());
  auto b = FileEvents::system()->watchFile(dir / "f", queue, second.handler());
  auto c = FileEvents::system()->watchFolder(dir.path(), queue, folder.handler());
  ASSERT_TRUE(a && b && c);
  for (auto* source : {a.get(), b.get(), c.get()}) source->resume();
  a->cancel();
  a->cancel();
  for (int round = 0; round < 2; ++round) {
    queue->sync([] {});
    int before = second.value();
    ASSERT_EQ(runShell("printf y >> '" + (dir / "f").string() + "'"), 0);
    ASSERT_TRUE(second.waitFor(before + 1)) << round;
  }
  // A new entry in the folder is the folder's event.
  ASSERT_EQ(runShell("printf z > '" + (dir / "g").string() + "'"), 0);
  ASSERT_TRUE(folder.waitFor(1));
  queue->sync([] {});
  EXPECT_EQ(first.value(), 0);
}

TEST(FileEventsTest, EventsBeforeResumeAreDeliveredThen) {
  TempDir dir;
  writeFile(dir / "f", "x");
  auto queue = std::make_shared<SerialQueue>(queueLabel(".filewatch"));
  Counter suspended, running;
  auto held = FileEvents::system()->watchFile(dir / "f", queue, suspended.handler());
  auto witness = FileEvents::system()->watchFile(dir / "f", queue, running.handler());
  ASSERT_TRUE(held && witness);
  witness->resume();
  ASSERT_EQ(runShell("printf y >> '" + (dir / "f").string() + "'"), 0);
  // Both share the kernel's event, so once the witness has it the suspended source has it too.
  ASSERT_TRUE(running.waitFor(1));
  queue->sync([] {});
  EXPECT_EQ(suspended.value(), 0);
  held->resume();
  EXPECT_TRUE(suspended.waitFor(1));
}

TEST(FileEventsTest, UnwatchablePathsAndIntervalsGiveNoSource) {
  TempDir dir;
  writeFile(dir / "f", "x");
  auto queue = std::make_shared<SerialQueue>(queueLabel(".filewatch"));
  auto events = FileEvents::system();
  EXPECT_FALSE(events->watchFile(dir / "missing", queue, [] {}));
  EXPECT_FALSE(events->watchFolder(dir / "f", queue, [] {}));  // not a folder
  EXPECT_FALSE(events->repeatingTimer(0ns, queue, [] {}));
  EXPECT_FALSE(events->repeatingTimer(-1s, queue, [] {}));
}

TEST(FileEventsTest, TimerRepeatsUntilCancelled) {
  auto queue = std::make_shared<SerialQueue>(queueLabel(".filewatch"));
  Counter ticks;
  auto timer = FileEvents::system()->repeatingTimer(5ms, queue, ticks.handler());
  ASSERT_TRUE(timer);
  timer->resume();
  ASSERT_TRUE(ticks.waitFor(3));
  timer->cancel();
  queue->sync([] {});  // a tick already queued has run or been skipped
  int after = ticks.value();
  // Ticks of another timer measure the passing of several intervals.
  Counter other;
  auto clock = FileEvents::system()->repeatingTimer(5ms, queue, other.handler());
  clock->resume();
  ASSERT_TRUE(other.waitFor(5));
  EXPECT_EQ(ticks.value(), after);
}
