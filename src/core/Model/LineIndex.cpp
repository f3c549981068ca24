/*
 * Keeps the offset at which each line starts while a builder finds them on the global queue.
 * make() picks the builder, start() runs it at most once, and the results come in through begin(),
 * append() and finish() or fail(). These change the state under lock_, and queries take the same
 * lock and answer from what has arrived so far. Progress reports go through the scheduler and are
 * dropped if the index was cancelled or failed after they were made. continuing() passes the
 * starts on to a new index for grown content, which scans from the old end.
 */
#include "Model/LineIndex.h"

#include <exception>
#include <functional>
#include <new>
#include <string_view>
#include <vector>

#include "Model/LineIndexBuilders.h"
#include "platform/Dispatch.h"

namespace quarn {

// std::hash promises equal results only within one run of the program, so a digest is of no use to
// a later run.
TailDigest TailDigest::of(std::span<const uint8_t> bytes, int64_t end) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {end, int64_t(bytes.size()), uint64_t(std::hash<std::string_view>{}(text))};
}

LineIndex::LineIndex(std::shared_ptr<ContentProvider> provider, std::shared_ptr<LineIndexBuilder> builder,
                     std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress)
    : provider_(std::move(provider)),
      builder_(std::move(builder)),
      scheduler_(std::move(scheduler)),
      progress_(std::move(progress)) {}

std::shared_ptr<LineIndex> LineIndex::make(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                           std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress) {
  std::shared_ptr<LineIndexBuilder> builder;
  // Host indexing takes precedence over paged reading. The chunkSize argument counts only for the
  // plain scan at the end, as a paged provider names its own.
  if (auto host = std::dynamic_pointer_cast<HostLineIndexing>(provider)) {
    builder = std::make_shared<HostLineIndexBuilder>(provider, std::move(host));
  } else if (auto paged = std::dynamic_pointer_cast<PagedReading>(provider)) {
    builder =
        std::make_shared<LocalScanLineIndexBuilder>(provider, paged->scanChunkSize(), 0, paged->scanReadsAtOnce());
  } else {
    builder = std::make_shared<LocalScanLineIndexBuilder>(provider, chunkSize);
  }
  return make(std::move(provider), std::move(builder), std::move(scheduler), std::move(progress));
}

std::shared_ptr<LineIndex> LineIndex::make(std::shared_ptr<ContentProvider> provider,
                                           std::shared_ptr<LineIndexBuilder> builder,
                                           std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress) {
  return std::make_shared<LineIndex>(std::move(provider), std::move(builder), std::move(scheduler),
                                     std::move(progress));
}

// Reads the members of the earlier index without locking, so the caller must hold that index's
// lock, as continuing() does.
LineIndex::LineIndex(std::shared_ptr<ContentProvider> provider, std::shared_ptr<LineIndexBuilder> builder,
                     std::shared_ptr<CallbackScheduler> scheduler, ProgressCallback progress, const LineIndex& from)
    : provider_(std::move(provider)),
      builder_(std::move(builder)),
      scheduler_(std::move(scheduler)),
      progress_(std::move(progress)),
      lineStarts_(LineStartBlocks::Continuing{from.lineStarts_}),
      scanStart_(from.tail_ ? from.tail_->end : 0) {}

// Returns null, leaving this index as it was, when the grown content cannot be shown to extend the
// old. The state is checked under the lock, the content is read without it, and the lock is then
// taken again to claim the continuation.
std::shared_ptr<LineIndex> LineIndex::continuing(std::shared_ptr<ContentProvider> grown, int64_t chunkSize,
                                                 std::shared_ptr<CallbackScheduler> scheduler,
                                                 ProgressCallback progress) {
  std::optional<TailDigest> tail;
  {
    std::lock_guard lock(lock_);
    if (!finished_ || failure_ || continued_ || !tail_ || lineStarts_.empty()) return nullptr;
    // Copied so that the provider can be read below without making queries wait for the lock.
    tail = tail_;
  }
  // Content shorter than a byte-order mark may gain one: it is indexed anew.
  if (!grown || grown->byteCount() <= uint64_t(tail->end) || tail->end != int64_t(provider_->byteCount()) ||
      tail->end < 3) {
    return nullptr;
  }
  // The bytes before the old end are taken to be unchanged when the last of them are.
  Bytes last(static_cast<size_t>(tail->length));
  // With an end of 1000 and a length of 64, bytes 936 to 999 of the grown content are hashed and
  // compared.
  const size_t got = grown->read(uint64_t(tail->end - tail->length), last);
  if (got != last.size() || !(TailDigest::of(last, tail->end) == *tail)) return nullptr;

  // The old last start stays valid, so an unfinished last line simply grows: "a\nb" has starts 0
  // and 2, and appending "c\n" adds only 5.
  auto builder = std::make_shared<LocalScanLineIndexBuilder>(grown, chunkSize, tail->end);
  std::shared_ptr<LineIndex> next;
  {
    std::lock_guard lock(lock_);
    // Two callers can both pass the first check while the lock is free; the later one stops here,
    // so an index is continued at most once.
    if (continued_) return nullptr;
    continued_ = true;
    next = std::make_shared<LineIndex>(std::move(grown), std::move(builder), std::move(scheduler),
                                       std::move(progress), *this);
  }
  return next;
}

int64_t LineIndex::scanStart() const {
  std::lock_guard lock(lock_);
  return scanStart_;
}

std::optional<TailDigest> LineIndex::tailDigest() const {
  std::lock_guard lock(lock_);
  return tail_;
}

void LineIndex::noteTail(const TailDigest& tail) {
  std::lock_guard lock(lock_);
  if (acceptsInputLocked()) tail_ = tail;
}

void LineIndex::start() {
  {
    std::lock_guard lock(lock_);
    if (hasStarted_ || cancelled_) return;
    hasStarted_ = true;
  }
  // The queued task holds the index weakly, so an index released before the task runs is not
  // built. Once it runs, the locked pointer keeps the index alive until build() returns.
  std::weak_ptr<LineIndex> weak = weak_from_this();
  GlobalQueue::async([weak] {
    auto index = weak.lock();
    if (!index) return;
    // A scan that cannot get its memory (a limit set on the program) stops the index with the lines
    // it has; the document still reads by offset.
    try {
      index->builder_->build(index);
    } catch (const std::bad_alloc&) {
      index->fail(LineStartBlocks::outOfMemoryMessage("line", index->lineCount()));
    } catch (const std::exception& error) {
      index->fail(error.what());
    }
  });
}

// Does not wait for a running build. Reports already queued see the flag when they run and are
// dropped.
void LineIndex::cancel() {
  std::lock_guard lock(lock_);
  cancelled_ = true;
  ++generation_;
}

// MARK: Queries

int64_t LineIndex::lineCountLocked() const {
  if (lineStarts_.empty()) return 0;
  int64_t starts = int64_t(lineStarts_.size());
  // The end of the last line is still unknown during the scan, so that line is not counted.
  if (!finished_) return starts - 1;
  // A last start at the very end follows a closing line feed and begins no line. "a\nb\n" has
  // starts 0, 2 and 4 in 4 bytes, so 2 lines; "a\nb" has starts 0 and 2 in 3 bytes, also 2.
  return uint64_t(lineStarts_.back()) < provider_->byteCount() ? starts : starts - 1;
}

LineIndex::Progress LineIndex::progress() const {
  std::lock_guard lock(lock_);
  return {lineCountLocked(), finished_, failure_.has_value()};
}

int64_t LineIndex::lineCount() const {
  std::lock_guard lock(lock_);
  return lineCountLocked();
}

int64_t LineIndex::displayLineCount() const {
  std::lock_guard lock(lock_);
  // Unlike lineCount(), this includes the empty line after a closing line feed: "a\nb\n" gives 3.
  // Empty content gives 1.
  if (finished_) return std::max<int64_t>(1, int64_t(lineStarts_.size()));
  return lineCountLocked();
}

bool LineIndex::isFinished() const {
  std::lock_guard lock(lock_);
  return finished_;
}

bool LineIndex::isFailed() const {
  std::lock_guard lock(lock_);
  return failure_.has_value();
}

std::optional<std::string> LineIndex::failureMessage() const {
  std::lock_guard lock(lock_);
  return failure_;
}

int64_t LineIndex::newlineCount() const {
  std::lock_guard lock(lock_);
  // The first start follows no line feed, hence one less.
  return lineStarts_.empty() ? 0 : int64_t(lineStarts_.size()) - 1;
}

std::optional<int64_t> LineIndex::lineStart(int64_t line) const {
  std::lock_guard lock(lock_);
  if (line < 0 || line >= lineCountLocked()) return std::nullopt;
  return lineStarts_[size_t(line)];
}

std::optional<ByteRange> LineIndex::textByteRange(int64_t line) const {
  std::lock_guard lock(lock_);
  if (line < 0 || line >= lineCountLocked()) return std::nullopt;
  int64_t start = lineStarts_[size_t(line)];
  if (size_t(line) + 1 < lineStarts_.size()) return ByteRange{start, lineStarts_[size_t(line) + 1] - 1};
  // Reached only for the last line of a finished index, because an unfinished one does not count
  // its last start as a line.
  return ByteRange{start, int64_t(provider_->byteCount())};
}

std::optional<int64_t> LineIndex::newlineOffset(int64_t line) const {
  std::lock_guard lock(lock_);
  if (line < 0 || size_t(line) + 1 >= lineStarts_.size()) return std::nullopt;
  return lineStarts_[size_t(line) + 1] - 1;
}

int64_t LineIndex::newlines(int64_t before) const {
  std::lock_guard lock(lock_);
  if (lineStarts_.size() < 2) return 0;
  // A feed at offset f is stored as f + 1, so the feeds below the offset are the starts up to and
  // including it. With starts 0, 3 and 7, an offset of 3 gives 1.
  return int64_t(lineStarts_.upperBound(before, 1, lineStarts_.size())) - 1;
}

int64_t LineIndex::newlinesIn(ByteRange range) const {
  std::lock_guard lock(lock_);
  if (lineStarts_.size() < 2 || range.isEmpty()) return 0;
  size_t below = lineStarts_.upperBound(range.lower, 1, lineStarts_.size());
  // Searches on from the first result, as the upper end is larger. With starts 0, 3 and 7, the
  // range 2 to 6 counts the feed at 2 but not the one at 6.
  size_t upTo = lineStarts_.upperBound(range.upper, below, lineStarts_.size());
  return int64_t(upTo - below);
}

size_t LineIndex::memoryBytes() const {
  std::lock_guard lock(lock_);
  return lineStarts_.allocatedBytes();
}

// MARK: Sink

void LineIndexSink::append(int64_t from, std::span<const uint32_t> distances) {
  std::vector<int64_t> starts(distances.size());
  // From 1000, distances 5 and 12 become 1005 and 1012.
  for (size_t i = 0; i < starts.size(); ++i) starts[i] = from + int64_t(distances[i]);
  append(starts);
}

bool LineIndex::isCancelled() {
  std::lock_guard lock(lock_);
  return cancelled_;
}

bool LineIndex::isStopped() {
  std::lock_guard lock(lock_);
  return cancelled_ || failure_.has_value();
}

// Runs one change of the stored starts under the lock. A false result or a failed allocation
// becomes the failure of the index, which is then published; success publishes nothing.
template <class Store>
void LineIndex::take(const Store& store) {
  {
    std::lock_guard lock(lock_);
    if (!acceptsInputLocked()) return;
    try {
      if (store()) return;
      failure_ = LineStartBlocks::boundMessage("line", lineCountLocked());
    } catch (const std::bad_alloc&) {
      failure_ = LineStartBlocks::outOfMemoryMessage("line", lineCountLocked());
    }
    ++generation_;
  }
  publishProgress();
}

void LineIndex::begin(int64_t firstLineStart) {
  take([&] {
    scanStart_ = firstLineStart;
    return lineStarts_.resetTo(firstLineStart);
  });
}

void LineIndex::append(std::span<const int64_t> lineStarts) {
  take([&] { return lineStarts_.append(lineStarts); });
}

void LineIndex::append(int64_t from, std::span<const uint32_t> distances) {
  take([&] { return lineStarts_.append(from, distances); });
}

void LineIndex::finish() {
  {
    std::lock_guard lock(lock_);
    if (!acceptsInputLocked()) return;
    // From now on a last line without a line feed counts too. The generation stays the same, so
    // reports already queued are still delivered.
    finished_ = true;
  }
  publishProgress();
}

void LineIndex::fail(const std::string& message) {
  {
    std::lock_guard lock(lock_);
    if (!acceptsInputLocked()) return;
    failure_ = message;
    // Reports queued before the failure carry the old generation and are dropped; the one
    // published below carries the new one.
    ++generation_;
  }
  publishProgress();
}

void LineIndex::publishProgress() {
  Progress report;
  int64_t generation;
  {
    std::lock_guard lock(lock_);
    // Taken under the same lock as the generation, so a report cannot be paired with the
    // generation of a later state.
    report = {lineCountLocked(), finished_, failure_.has_value()};
    generation = generation_;
  }
  std::weak_ptr<LineIndex> weak = weak_from_this();
  scheduler_->schedule([weak, generation, report] {
    auto index = weak.lock();
    if (!index) return;
    {
      std::lock_guard lock(index->lock_);
      // Checked when the callback runs, since the index may have been cancelled or have failed
      // while it was queued.
      if (index->cancelled_ || index->generation_ != generation) return;
    }
    // Called with the lock released, so the callback may query the index.
    if (index->progress_) index->progress_(report);
  });
}

}  // namespace quarn
