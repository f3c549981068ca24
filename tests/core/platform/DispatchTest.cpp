#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Model/CallbackScheduler.h"
#include "platform/OrderedParallel.h"

using namespace quarn;
using namespace std::chrono_literals;

TEST(DispatchTest, QueueLabelsStartWithTheBundleIdentifier) {
  EXPECT_EQ(queueLabel(".filewatch"), "org.quarn.Quarn.filewatch");
}

TEST(DispatchTest, SerialQueueRunsTasksInOrderOnOneThread) {
  SerialQueue queue(queueLabel(".test"));
  std::vector<int> order;
  std::mutex mutex;
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      EXPECT_TRUE(queue.isCurrent());
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  }
  queue.sync([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchTest, SerialQueueFinishesQueuedTasksWhenDestroyed) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue(queueLabel(".test"));
    for (int i = 0; i < 10; ++i) queue.async([&] { ran++; });
  }
  EXPECT_EQ(ran.load(), 10);
}

TEST(DispatchTest, GlobalPoolGrowsPastBlockedTasks) {
  // Far more blocked tasks than cores: the last task must still run while the others wait for it.
  constexpr int kBlocked = 64;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> finished{0};
  for (int i = 0; i < kBlocked; ++i) {
    GlobalQueue::async([&] {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
      finished++;
    });
  }
  GlobalQueue::async([&] {
    std::lock_guard lock(mutex);
    release = true;
    released.notify_all();
  });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (finished.load() < kBlocked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(finished.load(), kBlocked);
}

// A bounded pool runs no more tasks at once than its bound, and its threads finish what was given
// after the pool itself is gone.
TEST(DispatchTest, AThreadPoolRunsAtMostItsBoundAtOnceAndFinishesWhatItWasGiven) {
  constexpr size_t kBound = 3;
  std::mutex mutex;
  std::condition_variable changed;
  size_t running = 0, most = 0;
  std::vector<int> started;
  bool release = false;
  {
    ThreadPool pool(queueLabel(".test"), kBound, 50ms);
    for (int i = 0; i < 12; ++i) {
      pool.async([&, i] {
        std::unique_lock lock(mutex);
        started.push_back(i);
        most = std::max(most, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
        changed.notify_all();
      });
    }
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running == kBound; }));
  release = true;
  changed.notify_all();
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started.size() == 12 && running == 0; }));
  EXPECT_EQ(most, kBound);
  std::sort(started.begin(), started.end());
  for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(started[i], int(i));
}

// Tasks given through later() are guesses nobody waits for: the newest goes first, they take at
// most their share of the threads, a task someone waits for goes before every one not yet started
// (but one of them still runs while such tasks keep coming), and one no longer wanted is dropped
// unrun. Four threads, two of them for guesses at most, one at least.
TEST(DispatchTest, AThreadPoolRunsWhatSomeoneWaitsForBeforeItsGuesses) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started, dropped;
  std::set<std::string> released;
  size_t laterRunning = 0, mostLater = 0;
  ThreadPool pool(queueLabel(".test"), 4, 50ms, 2, 1);
  const auto task = [&](std::string name, bool later) {
    return [&, name, later] {
      std::unique_lock lock(mutex);
      started.push_back(name);
      if (later) mostLater = std::max(mostLater, ++laterRunning);
      changed.notify_all();
      changed.wait(lock, [&] { return released.contains(name) || released.contains("all"); });
      if (later) --laterRunning;
    };
  };
  const auto release = [&](const std::string& name) {
    std::lock_guard lock(mutex);
    released.insert(name);
    changed.notify_all();
  };
  const auto startedCount = [&](size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return started.size() >= count; });
  };
  // Every thread busy, then guesses, one task waited for, and a guess no longer wanted, the newest.
  for (const char* plug : {"P1", "P2", "P3", "P4"}) pool.async(task(plug, false));
  ASSERT_TRUE(startedCount(4));
  for (const char* guess : {"L1", "L2", "L3", "L4", "L5"}) pool.later(task(guess, true));
  pool.async(task("A1", false));
  pool.later(task("L6", true), [] { return false; }, [&] {
    std::lock_guard lock(mutex);
    dropped.push_back("L6");
  });

  // No guess runs: the first thread free takes the newest one wanted, the next the task waited for
  // before the guesses left, the next another guess, and the last none (two guesses run).
  release("P1");
  ASSERT_TRUE(startedCount(5));
  release("P2");
  ASSERT_TRUE(startedCount(6));
  release("P3");
  ASSERT_TRUE(startedCount(7));
  release("P4");
  // Each guess that ends makes room for the newest one left.
  release("A1");
  release("L5");
  ASSERT_TRUE(startedCount(8));
  release("L4");
  ASSERT_TRUE(startedCount(9));
  release("L3");
  ASSERT_TRUE(startedCount(10));
  release("all");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return laterRunning == 0; }));
  EXPECT_EQ(std::vector<std::string>(started.begin() + 4, started.end()),
            (std::vector<std::string>{"L5", "A1", "L4", "L3", "L2", "L1"}));
  EXPECT_EQ(dropped, std::vector<std::string>{"L6"});
  EXPECT_EQ(mostLater, 2u);
}

TEST(DispatchTest, ConcurrentQueueWaitsForItsTasks) {
  ConcurrentQueue queue(queueLabel(".agent.requests"));
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i)
    queue.async([&] {
      std::this_thread::sleep_for(1ms);
      ran++;
    });
  queue.waitIdle();
  EXPECT_EQ(ran.load(), 20);
}

TEST(DispatchTest, MainQueueSchedulerNeverRunsInsideTheCallAndKeepsOrder) {
  MainQueue::drain();
  MainQueueScheduler scheduler;
  std::vector<int> order;
  scheduler.schedule([&] { order.push_back(1); });
  scheduler.schedule([&] {
    order.push_back(2);
    // Scheduled from the main queue itself: still later, after what was already queued.
    scheduler.schedule([&] { order.push_back(4); });
  });
  scheduler.schedule([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());
  MainQueue::drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(MainQueue::isMainThread());
}

TEST(DispatchTest, MainQueueRunsTasksPostedFromOtherThreads) {
  std::atomic<bool> ran{false};
  std::thread([&] { MainQueue::async([&] { ran = MainQueue::isMainThread(); }); }).join();
  EXPECT_TRUE(MainQueue::runUntil([&] { return ran.load(); }, 5000ms));
}

TEST(DispatchTest, DelayedTasksRunWhenDueUnlessCancelled) {
  MainQueue::drain();
  std::vector<std::string> ran;
  auto late = MainQueue::asyncAfter(40ms, [&] { ran.push_back("late"); });
  auto cancelled = MainQueue::asyncAfter(10ms, [&] { ran.push_back("cancelled"); });
  MainQueue::asyncAfter(10ms, [&] { ran.push_back("early"); });
  cancelled->cancel();
  MainQueue::drain();
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(MainQueue::timeUntilNextDeadline().has_value());
  EXPECT_TRUE(MainQueue::runUntil([&] { return ran.size() == 2; }, 5000ms));
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
  EXPECT_FALSE(MainQueue::timeUntilNextDeadline().has_value());
}

// A condition that no task of the queue changes (a file, another thread's flag) ends the wait once
// it holds, not once the wait's bound has passed.
TEST(DispatchTest, RunUntilSeesAConditionThatNoTaskChanges) {
  MainQueue::drain();
  std::atomic<bool> set{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    set = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(MainQueue::runUntil([&] { return set.load(); }, 600s));
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300s) << "the wait ran on to its bound after the flag was set";
}

TEST(DispatchTest, WakerIsCalledWhenWorkArrives) {
  std::atomic<int> wakes{0};
  MainQueue::setWaker([&] { wakes++; });
  MainQueue::async([] {});
  MainQueue::asyncAfter(1h, [] {})->cancel();
  MainQueue::setWaker(nullptr);
  EXPECT_GE(wakes.load(), 2);
  MainQueue::drain();
}

namespace {

// Waits until the condition holds, at most a minute; false when it did not.
bool within(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

// A task that throws (std::bad_alloc under a memory limit) ends alone: the queue runs the next task,
// a pool of one thread on that same thread, and the failure is counted with what it said.
TEST(DispatchTest, ATaskThatThrowsEndsAloneAndTheQueueGoesOn) {
  ThreadPool pool(queueLabel(".test"), 1, 10s);
  SerialQueue serial(queueLabel(".test-serial"));
  ConcurrentQueue concurrent(queueLabel(".test-concurrent"));
  struct Kind {
    const char* name;
    std::string label;
    std::function<void(Task)> async;
  };
  const std::vector<Kind> kinds = {
      {"a pool of one thread", queueLabel(".test"), [&](Task task) { pool.async(std::move(task)); }},
      {"a serial queue", queueLabel(".test-serial"), [&](Task task) { serial.async(std::move(task)); }},
      {"the global pool", queueLabel(".global"), [](Task task) { GlobalQueue::async(std::move(task)); }},
      {"a concurrent queue", queueLabel(".test-concurrent"), [&](Task task) { concurrent.async(std::move(task)); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const size_t before = taskFailures().count;
    std::atomic<bool> ranAfter{false};
    kind.async([] { throw std::bad_alloc(); });
    kind.async([&] { ranAfter = true; });
    ASSERT_TRUE(within([&] { return ranAfter.load() && taskFailures().count > before; }))
        << "waited for the task after the one that threw, and for the failure to be counted";
    EXPECT_EQ(taskFailures().count, before + 1);
    EXPECT_EQ(taskFailures().last, kind.label + ": std::bad_alloc");
  }
  // The task that threw counts as done.
  concurrent.waitIdle();
  // What a task run by sync throws is its caller's.
  EXPECT_THROW(serial.sync([] { throw std::bad_alloc(); }), std::bad_alloc);
  bool ran = false;
  serial.sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// A unit whose work throws, on a helper or on the caller, or a hand-back that throws: the run stops
// as one thread's loop would, nothing of it runs any more, and the caller gets the exception.
TEST(DispatchTest, AnOrderedRunThatThrowsStopsAndItsCallerGetsTheException) {
  struct Case {
    const char* name;
    size_t throwingWork;     // the unit whose work throws, or SIZE_MAX
    size_t throwingConsume;  // the unit whose hand-back throws, or SIZE_MAX
  };
  const Case cases[] = {
      {"the work of a unit", 5, SIZE_MAX},
      {"the work of the first unit", 0, SIZE_MAX},
      {"a hand-back", SIZE_MAX, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> working{0};
    std::vector<size_t> consumed;
    OrderedParallelOptions options;
    options.threads = 4;
    options.ahead = 8;
    const auto work = [&](size_t unit, size_t& result, int&) {
      ++working;
      std::this_thread::sleep_for(1ms);
      result = unit;
      --working;
      if (unit == c.throwingWork) throw std::bad_alloc();
    };
    const auto consume = [&](size_t unit, size_t& result) {
      EXPECT_EQ(result, unit);
      if (unit == c.throwingConsume) throw std::runtime_error("consumed");
      consumed.push_back(unit);
      return true;
    };
    if (c.throwingWork != SIZE_MAX) {
      EXPECT_THROW((runOrderedParallel<size_t, int>(1'000, options, work, consume, {})), std::bad_alloc);
    } else {
      EXPECT_THROW((runOrderedParallel<size_t, int>(1'000, options, work, consume, {})), std::runtime_error);
    }
    EXPECT_EQ(working.load(), 0);
    const size_t stop = std::min(c.throwingWork, c.throwingConsume);
    ASSERT_LE(consumed.size(), stop);
    for (size_t k = 0; k < consumed.size(); ++k) EXPECT_EQ(consumed[k], k);
  }
}
