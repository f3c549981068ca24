/*
 * Drives the overlay scheduler along its whole path: schedule() starts a delay, the end of the
 * delay asks snapshotProvider for a job, the job runs on another thread, and its ranges reach
 * onRanges through the main queue. In the scheduler tests time moves only when advance() is
 * called, and a computed result shows only once the main queue is drained. The last two tests call
 * changedLinesJob directly on a buffer, without a scheduler.
 */
#include "Rendering/MinimapOverlayScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/Gate.h"
#include "support/ManualDelayQueue.h"
#include "support/TestBuffers.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::Gate;
using quarn::test::ManualDelayQueue;
using Ranges = MinimapOverlayScheduler::LineRanges;

namespace {

struct Harness {
  Harness() : scheduler(MinimapOverlayScheduler::make(queue.scheduler())) {
    // The callback holds a raw pointer to this harness, so the harness must not be copied or
    // moved.
    scheduler->onRanges = [this](const Ranges& ranges) { delivered.push_back(ranges); };
  }

  // Drains the main queue until the number of results delivered reaches the count.
  bool waitForDeliveries(size_t count) {
    // More results than asked also end the wait, so the tests compare the full list afterwards.
    return MainQueue::runUntil([&] { return delivered.size() >= count; }, 10s);
  }

  // Must stay declared before the scheduler: members are initialised in this order, and the
  // scheduler is made from this queue.
  ManualDelayQueue queue;
  std::shared_ptr<MinimapOverlayScheduler> scheduler;
  std::vector<Ranges> delivered;
};

// Both ends are included: lines(3, 4) covers two lines.
Ranges lines(int64_t first, int64_t last) { return {ClosedLineRange{first, last}}; }

}  // namespace

TEST(MinimapOverlaySchedulerTest, RequestsInQuickSuccessionCostOneJob) {
  Harness h;
  int provided = 0;
  h.scheduler->snapshotProvider = [&] {
    ++provided;
    return MinimapOverlayScheduler::Job([] { return lines(3, 4); });
  };
  // The requests come at 0, 40 and 80 ms and the loop ends at 120 ms. Each request restarts the
  // 250 ms delay, so the job is due at 330 ms: 209 ms more reaches 329, and one more fires it.
  for (int i = 0; i < 3; ++i) {
    h.scheduler->schedule();
    h.queue.advance(40ms);
  }
  h.queue.advance(209ms);
  EXPECT_EQ(provided, 0);
  h.queue.advance(1ms);  // a quarter of a second after the third request
  EXPECT_EQ(provided, 1);
  ASSERT_TRUE(h.waitForDeliveries(1));
  EXPECT_EQ(h.delivered, std::vector<Ranges>{lines(3, 4)});
  EXPECT_EQ(h.queue.waiting(), 0u);
}

TEST(MinimapOverlaySchedulerTest, OvertakenResultsAreDropped) {
  for (bool cancelFirst : {false, true}) {
    SCOPED_TRACE(cancelFirst ? "cancel while computing" : "schedule while computing");
    Harness h;
    Gate gate;
    int request = 0;
    h.scheduler->snapshotProvider = [&] {
      // Copied per request, because the counter moves on while the first job is still held; the
      // line number delivered then tells which job it came from.
      const int n = ++request;
      return MinimapOverlayScheduler::Job([&gate, n] {
        // Only the first job stops at the gate, so the second can finish by itself.
        if (n == 1) gate.pass();
        return lines(n, n);
      });
    };
    h.scheduler->schedule();
    h.queue.advance(250ms);
    // Makes sure the first job is already computing when it is overtaken, not merely queued.
    gate.waitUntilEntered();
    if (cancelFirst) h.scheduler->cancel();
    h.scheduler->schedule();
    gate.open();
    h.queue.advance(250ms);
    // The queue runs jobs in order, so the first result reached the main queue before the second.
    ASSERT_TRUE(h.waitForDeliveries(1));
    // Lets a stray extra delivery arrive, so that the exact comparison below would catch it.
    MainQueue::drain();
    EXPECT_EQ(h.delivered, std::vector<Ranges>{lines(2, 2)});
  }
}

TEST(MinimapOverlaySchedulerTest, NoProviderOrNoJobDeliversAnEmptyResult) {
  Harness h;
  h.scheduler->schedule();  // at once, within the call
  EXPECT_EQ(h.delivered, std::vector<Ranges>{Ranges{}});
  EXPECT_EQ(h.queue.waiting(), 0u);

  // With a provider set, the delay applies even if the job turns out empty: nothing new arrives
  // until 250 ms have passed, and then the empty result comes within advance(), without draining
  // the main queue.
  h.scheduler->snapshotProvider = [] { return MinimapOverlayScheduler::Job(); };
  h.scheduler->schedule();
  EXPECT_EQ(h.delivered.size(), 1u);
  h.queue.advance(250ms);
  EXPECT_EQ(h.delivered, (std::vector<Ranges>{Ranges{}, Ranges{}}));
}

TEST(MinimapOverlaySchedulerTest, CancelledOrReleasedWhileWaitingDeliversNothing) {
  Harness h;
  int provided = 0;
  h.scheduler->snapshotProvider = [&] {
    ++provided;
    return MinimapOverlayScheduler::Job([] { return lines(0, 0); });
  };
  h.scheduler->schedule();
  h.scheduler->cancel();
  h.queue.advance(1s);
  EXPECT_EQ(provided, 0);

  h.scheduler->schedule();
  // Drops the harness's reference while the delay is still running; the pending delay must not ask
  // the provider for a job afterwards.
  h.scheduler.reset();
  h.queue.advance(1s);
  EXPECT_EQ(provided, 0);
  MainQueue::drain();
  EXPECT_TRUE(h.delivered.empty());
}

TEST(MinimapOverlaySchedulerTest, TheChangedLinesJobReadsASnapshot) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
  auto buffer = quarn::test::openIndexed(text);
  auto unedited = MinimapOverlayScheduler::changedLinesJob(*buffer);
  ASSERT_TRUE(unedited);
  EXPECT_TRUE(unedited().empty());
  // Line 10 deleted, then lines 2 and 3 replaced by three lines: the deletion is at line 11 now.
  buffer->deleteRange({buffer->byteOffset(10), buffer->byteOffset(11)});
  buffer->deleteRange({buffer->byteOffset(2), buffer->byteOffset(4)});
  buffer->insert("a\nb\nc\n", buffer->byteOffset(2));
  auto job = MinimapOverlayScheduler::changedLinesJob(*buffer);
  ASSERT_TRUE(job);
  buffer->insert("later\n", 0);  // after the snapshot: not in the result
  // The deletion leaves no line of its own, so it is marked on the single line now at that place.
  // Had the later insertion been seen, both ranges would have moved down by one.
  EXPECT_EQ(job(), (Ranges{{2, 4}, {11, 11}}));
}

TEST(MinimapOverlaySchedulerTest, TheChangedLinesJobKeepsTheFirstRegionsOnly) {
  const int64_t lineCount = int64_t(MinimapOverlayScheduler::kMaxRegions) + 10;
  auto buffer = quarn::test::openIndexed(std::string(size_t(lineCount), '\n'));
  // Line L of this text starts at byte L. Going from the last line to the first keeps that true
  // for the lines still to come, since an insertion shifts only what follows it.
  for (int64_t line = lineCount - 1; line >= 0; --line) buffer->insert("x", line);
  auto ranges = MinimapOverlayScheduler::changedLinesJob(*buffer)();
  ASSERT_EQ(ranges.size(), MinimapOverlayScheduler::kMaxRegions);
  EXPECT_EQ(ranges.back(), (ClosedLineRange{3999, 3999}));

  auto empty = quarn::test::openIndexed("");
  // An empty document gives no job at all, whereas the unedited one above gives a job with an
  // empty result.
  EXPECT_FALSE(MinimapOverlayScheduler::changedLinesJob(*empty));
}
