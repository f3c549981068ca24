#pragma once
// Computes the minimap's change marks (the lines that differ from the saved file) away from the
// main thread. A request waits until edits have paused for the quiet time, then asks its owner for
// a job built on an immutable snapshot of the document, runs it on a serial queue of its own and
// hands the result back on the main queue. Every request and every cancellation raises a
// generation number, and a result whose request has been overtaken is dropped, so typing costs one
// computation per pause and only the newest result is ever shown.
//
// Everything but the jobs runs on the main thread, so nothing is locked.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"

namespace quarn {

// Lines first to last, both changed.
struct ClosedLineRange {
  int64_t first = 0;
  int64_t last = 0;
  friend bool operator==(const ClosedLineRange&, const ClosedLineRange&) = default;
};

class MinimapOverlayScheduler : public std::enable_shared_from_this<MinimapOverlayScheduler> {
 public:
  using LineRanges = std::vector<ClosedLineRange>;
  // Reads only what it captured; runs on any thread.
  using Job = std::function<LineRanges()>;
  // Called on the main thread; returns an empty job when there is nothing to compute.
  using SnapshotProvider = std::function<Job()>;
  // Runs a task on the main thread after a delay; MainQueue::asyncAfter in the application.
  using Scheduler = std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)>;

  static constexpr std::chrono::milliseconds kDefaultDebounce{250};
  // The marks of a document with more changes than this show its first regions only.
  static constexpr size_t kMaxRegions = 4'000;

  static std::shared_ptr<MinimapOverlayScheduler> make(Scheduler scheduler = &MainQueue::asyncAfter);
  ~MinimapOverlayScheduler();
  MinimapOverlayScheduler(const MinimapOverlayScheduler&) = delete;
  MinimapOverlayScheduler& operator=(const MinimapOverlayScheduler&) = delete;

  // Asks for a fresh result after the quiet time, replacing a waiting request. Without a snapshot
  // provider, delivers an empty result at once (which clears the marks).
  void schedule();
  // Forgets the waiting request and disowns a job already running.
  void cancel();

  // What the window installs while change bars are shown: nothing until the document's line index
  // has finished or while it is empty; otherwise a job over a snapshot of it that turns the first
  // kMaxRegions change regions of the whole document into the lines from each region's first byte
  // to its last (its start for an empty region).
  static Job changedLinesJob(const PieceTableBuffer& buffer);

  SnapshotProvider snapshotProvider;
  // Receives each result on the main thread.
  std::function<void(const LineRanges&)> onRanges;
  std::chrono::nanoseconds debounce = kDefaultDebounce;

  int64_t generation() const { return generation_; }

 private:
  explicit MinimapOverlayScheduler(Scheduler scheduler);
  // The waiting request's turn: the provider it was made with gives the job.
  void run(const SnapshotProvider& provider, int64_t generation);

  Scheduler scheduler_;
  std::shared_ptr<DelayedTask> work_;
  int64_t generation_ = 0;
  // Jobs hold it too, so that a scheduler released while its job runs never waits for the job.
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace quarn
