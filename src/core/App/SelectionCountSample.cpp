/*
 * Counts a selection's lines and characters for the latest document state asked about. A new state
 * takes a snapshot, which is counted on the pool before the result returns to the main thread. The
 * members are touched only there, so they need no lock. The caller asks again after onReady to get
 * the answer.
 */
#include "App/SelectionCountSample.h"

#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

template <typename T>
bool sameOwner(const std::weak_ptr<T>& kept, const std::shared_ptr<T>& asked) {
  // Compares owners, not addresses, so a new buffer allocated where a freed one stood is not taken
  // for it.
  return !kept.expired() && !kept.owner_before(asked) && !asked.owner_before(kept);
}

}  // namespace

bool SelectionCountSample::same(const Key& key, const std::shared_ptr<PieceTableBuffer>& buffer,
                                const std::shared_ptr<ContentProvider>& provider, int64_t revision, ByteRange range) {
  return sameOwner(key.buffer, buffer) && sameOwner(key.provider, provider) && key.revision == revision &&
         key.range == range;
}

std::optional<SelectionCounts> SelectionCountSample::counts(const std::shared_ptr<PieceTableBuffer>& buffer,
                                                            const std::shared_ptr<ContentProvider>& provider,
                                                            int64_t revision, ByteRange range) {
  if (!buffer) return std::nullopt;
  if (key_ && same(*key_, buffer, provider, revision, range)) return answer_;
  key_ = Key{buffer, provider, revision, range};
  answer_.reset();
  ++generation_;
  // The document as it is now, which the pool reads while the user goes on editing.
  auto snapshot = std::make_shared<const PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  if (counting_)
    waiting_ = std::move(snapshot);
  else
    start(std::move(snapshot), range);
  return std::nullopt;
}

void SelectionCountSample::start(std::shared_ptr<const PieceTableBuffer> snapshot, ByteRange range) {
  counting_ = true;
  const uint64_t generation = generation_;
  std::weak_ptr<const int> alive = lifetime_;
  GlobalQueue::async([this, alive, generation, snapshot = std::move(snapshot), range] {
    SelectionCounts counted = DocumentInspectorAssembler::selectionCounts(*snapshot, range);
    MainQueue::async([this, alive, generation, counted = std::move(counted)]() mutable {
      if (alive.expired()) return;
      counting_ = false;
      // The waiting snapshot and key_->range were set by the same call of counts(), so they belong
      // together.
      if (waiting_) start(std::move(waiting_), key_->range);
      // With generation 1 being counted and 2 asked for meanwhile, the result of 1 is dropped
      // here: answer_ must belong to key_.
      if (generation != generation_) return;
      answer_ = std::move(counted);
      if (onReady) onReady();
    });
  });
}

}  // namespace quarn
