/*
 * Carries a request through three hops: schedule() hands a delayed task to the scheduler function,
 * run() moves the job to the serial queue, and the result returns through the main queue to
 * onRanges. Each hop holds the object weakly and carries the generation it started with, which is
 * compared only at the last hop.
 */
#include "Rendering/MinimapOverlayScheduler.h"

#include <algorithm>

#include "Edits/PieceTableSelfDiff.h"

namespace quarn {

// The constructor is private, out of reach of std::make_shared, hence the plain new. Shared
// ownership is required, because weak_from_this() gives an empty pointer for an object no
// shared_ptr owns.
std::shared_ptr<MinimapOverlayScheduler> MinimapOverlayScheduler::make(Scheduler scheduler) {
  return std::shared_ptr<MinimapOverlayScheduler>(new MinimapOverlayScheduler(std::move(scheduler)));
}

MinimapOverlayScheduler::MinimapOverlayScheduler(Scheduler scheduler)
    : scheduler_(std::move(scheduler)), queue_(std::make_shared<SerialQueue>(queueLabel(".minimap-overlay"))) {}

MinimapOverlayScheduler::~MinimapOverlayScheduler() {
  if (work_) work_->cancel();
}

void MinimapOverlayScheduler::schedule() {
  if (work_) work_->cancel();
  work_.reset();
  const int64_t generation = ++generation_;
  if (!snapshotProvider) {
    if (onRanges) onRanges({});
    return;
  }
  std::weak_ptr<MinimapOverlayScheduler> weak = weak_from_this();
  // The provider is copied now, so replacing snapshotProvider during the quiet time affects only
  // later requests.
  work_ = scheduler_(debounce, [weak, provider = snapshotProvider, generation] {
    if (auto self = weak.lock()) self->run(provider, generation);
  });
}

void MinimapOverlayScheduler::cancel() {
  if (work_) work_->cancel();
  work_.reset();
  // Cancelling the delayed task cannot stop a job already on the queue; the raised number makes
  // its result fail the comparison in run().
  ++generation_;
}

void MinimapOverlayScheduler::run(const SnapshotProvider& provider, int64_t generation) {
  work_.reset();
  Job job = provider();
  if (!job) {
    if (onRanges) onRanges({});
    return;
  }
  std::weak_ptr<MinimapOverlayScheduler> weak = weak_from_this();
  queue_->async([weak, generation, job = std::move(job), keepAlive = queue_] {
    LineRanges ranges = job();
    MainQueue::async([weak, generation, ranges = std::move(ranges)] {
      auto self = weak.lock();
      // Compared after the job, since a request can be overtaken while it computes: a result of
      // generation 5 is dropped once schedule() has moved on to 6.
      if (self && self->generation_ == generation && self->onRanges) self->onRanges(ranges);
    });
  });
}

MinimapOverlayScheduler::Job MinimapOverlayScheduler::changedLinesJob(const PieceTableBuffer& buffer) {
  const auto& index = buffer.index();
  if (!index || !index->isFinished() || buffer.byteCount() < 1) return Job();
  // Held by shared_ptr so that copying the Job, as std::function may, shares one snapshot.
  auto snapshot = std::make_shared<const PieceTableBuffer>(PieceTableBuffer::SnapshotOf{buffer});
  return [snapshot] {
    std::vector<SelfDiff::ChangeRegion> regions = PieceTableSelfDiff(*snapshot).regions({0, snapshot->byteCount()});
    if (regions.size() > kMaxRegions) regions.resize(kMaxRegions);
    LineRanges ranges;
    ranges.reserve(regions.size());
    for (const SelfDiff::ChangeRegion& region : regions) {
      const int64_t first = snapshot->position(region.range.lower).line;
      // The upper end is exclusive: region 10 to 20 ends with byte 19. For an empty region at 10,
      // upper - 1 would be 9, so it is raised to 10.
      const int64_t lastByte = std::max(region.range.upper - 1, region.range.lower);
      ranges.push_back({first, std::max(first, snapshot->position(lastByte).line)});
    }
    return ranges;
  };
}

}  // namespace quarn
