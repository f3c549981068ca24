#include "Model/LineIndexBuilders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "Model/LineFeeds.h"
#include "Model/UTF8BOM.h"
#include "platform/Clock.h"
#include "platform/OrderedParallel.h"

namespace quarn {

LocalScanLineIndexBuilder::LocalScanLineIndexBuilder(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                                     int64_t startAt, int threads)
    : provider(std::move(provider)),
      chunkSize(chunkSize < 1 ? 1 : chunkSize),
      startAt(std::max<int64_t>(startAt, 0)),
      threads(std::max(threads, 1)) {}

namespace {

// What one byte range of the content holds: the offsets just after its line feeds, as distances
// from the range's start (4 bytes a line while the range waits to be appended in order).
struct ScannedRange {
  std::vector<uint32_t> starts;
  // Where a read failed; the starts before it are good.
  std::optional<int64_t> failedAt;
  // The range's bytes that lie in the content's last TailDigest::kLength bytes.
  Bytes tail;
};

LocalScanLineIndexBuilder::Hold& scanHold() {
  static LocalScanLineIndexBuilder::Hold hold;
  return hold;
}

// A range is at most 1 GiB, so its distances fit 32 bits whatever the chunk size.
constexpr int64_t kLargestRange = int64_t(1) << 30;
// A range is read in pieces of at most 256 KiB: each piece is searched while the processor's cache
// still holds it, so a scan on all threads reads memory about once instead of three times.
constexpr int64_t kReadSize = int64_t(256) << 10;

}  // namespace

void LocalScanLineIndexBuilder::setHoldForTesting(Hold hold) { scanHold() = std::move(hold); }

void LocalScanLineIndexBuilder::build(const std::shared_ptr<LineIndexSink>& sink) {
  const int64_t total = int64_t(provider->byteCount());
  int64_t offset = startAt;
  if (startAt == 0) {
    try {
      offset = UTF8BOM::length(*provider);
    } catch (const std::exception& error) {
      sink->fail(error.what());
      return;
    }
    sink->begin(offset);
  }
  const int64_t scanFrom = offset;
  // The content's last bytes, kept as the scan passes them, for the digest.
  const int64_t tailStart = std::max<int64_t>(total - TailDigest::kLength, 0);
  Bytes tail;

  // Ranges of one chunk each are scanned on several threads and appended in order, so progress
  // still grows from the start of the file and a failure keeps every line before it.
  const int64_t rangeSize = std::min(chunkSize, kLargestRange);
  const int64_t readSize = std::min(rangeSize, kReadSize);
  const size_t ranges = offset < total ? size_t((total - offset + rangeSize - 1) / rangeSize) : 0;
  const auto scanRange = [&](size_t range, ScannedRange& into, Bytes& buffer) {
    into.starts.clear();
    into.failedAt.reset();
    into.tail.clear();
    const int64_t from = scanFrom + int64_t(range) * rangeSize;
    const int64_t to = std::min(total, from + rangeSize);
    // One buffer per thread for the whole scan (a fresh one per chunk would fault in new pages),
    // small enough to stay in the processor's cache between the read and the search.
    if (buffer.empty()) buffer.resize(size_t(std::min(readSize, total - scanFrom)));
    for (int64_t at = from; at < to;) {
      const size_t request = size_t(std::min<int64_t>(to - at, int64_t(buffer.size())));
      std::span<uint8_t> bytes(buffer.data(), request);
      size_t got = provider->read(uint64_t(at), bytes);
      if (got == 0 && !sink->isCancelled()) got = provider->read(uint64_t(at), bytes);
      if (got == 0 || got > request) {
        into.failedAt = at;
        return;
      }
      const uint8_t* base = buffer.data();
      LineFeeds::appendLineStarts(std::span<const uint8_t>(base, got), uint32_t(at - from), into.starts);
      if (at + int64_t(got) > tailStart) {
        into.tail.insert(into.tail.end(), base + (std::max(at, tailStart) - at), base + got);
      }
      at += int64_t(got);
    }
  };

  uint64_t lastReport = monotonicNanos();
  bool failed = false;
  const auto append = [&](size_t range, ScannedRange& scanned) {
    if (range > 0 && scanHold()) {
      sink->publishProgress();
      scanHold()([&] { return sink->isCancelled(); });
    }
    sink->append(scanFrom + int64_t(range) * rangeSize, scanned.starts);
    tail.insert(tail.end(), scanned.tail.begin(), scanned.tail.end());
    // Cancelled, or the index took no more (its memory bound) and has said why.
    if (sink->isStopped()) {
      failed = true;
      return false;
    }
    if (scanned.failedAt) {
      sink->fail("Could not read the document at byte " + std::to_string(*scanned.failedAt) +
                 ". Reopen the file to retry.");
      failed = true;
      return false;
    }
    // The first lines are shown at once (a slow source may take long for the next), then at most
    // every 50 ms.
    const uint64_t now = monotonicNanos();
    if (range == 0 || now - lastReport >= 50'000'001) {
      lastReport = now;
      sink->publishProgress();
    }
    return true;
  };
  OrderedParallelOptions options;
  options.threads = threads;
  options.ahead = size_t(2 * threads);
  options.abandon = [&] { return sink->isStopped(); };
  const size_t appended = runOrderedParallel<ScannedRange, Bytes>(ranges, options, scanRange, append,
                                                                   [&] { return sink->isStopped(); });
  if (failed || appended < ranges) return;

  // A scan that began inside the tail (a short append, a byte-order mark) reads the rest of it once.
  if (scanFrom > tailStart) {
    Bytes before(static_cast<size_t>(scanFrom - tailStart));
    if (provider->read(uint64_t(tailStart), before) != before.size()) {
      sink->finish();
      return;
    }
    tail.insert(tail.begin(), before.begin(), before.end());
  }
  if (int64_t(tail.size()) == total - tailStart) sink->noteTail(TailDigest::of(tail, total));
  sink->finish();
}

std::string HostLineIndexBuilder::failureMessage(const std::string& reason) {
  return "Remote line indexing failed: " + reason + ". Reopen the file to retry.";
}

void HostLineIndexBuilder::build(const std::shared_ptr<LineIndexSink>& sink) {
  if (sink->isCancelled()) return;
  int64_t bomLength;
  try {
    bomLength = UTF8BOM::length(*provider);
  } catch (const std::exception& error) {
    sink->fail(error.what());
    return;
  }
  if (sink->isCancelled()) return;

  // Batches arrive on the host's thread while this one waits in indexLines.
  struct BatchState {
    std::mutex mutex;
    int64_t byteCount = 0;
    int64_t bomLength = 0;
    int64_t previous = -1;  // the last start taken, -1 before the first
    bool done = false;
    bool invalid = false;
  };
  auto state = std::make_shared<BatchState>();
  state->byteCount = int64_t(provider->byteCount());
  state->bomLength = bomLength;
  std::weak_ptr<LineIndexSink> weakSink = sink;

  std::optional<std::string> ended = host->indexLines([state, weakSink](std::span<const int64_t> starts, bool done) {
    std::lock_guard lock(state->mutex);
    if (state->invalid || state->done) return;
    auto sink = weakSink.lock();
    if (!sink) return;
    // The host counts from byte 0 of the file; the document's first line starts after the mark.
    int64_t firstStart = 0;
    if (!starts.empty() && state->previous < 0) {
      if (starts.front() != 0) {
        state->invalid = true;
      } else {
        firstStart = state->bomLength;
      }
    }
    int64_t previous = state->previous;
    for (size_t i = 0; i < starts.size() && !state->invalid; ++i) {
      const int64_t start = (i == 0 && previous < 0) ? firstStart : starts[i];
      if (start <= previous || start > state->byteCount) state->invalid = true;
      previous = start;
    }
    if (!state->invalid && done && previous < 0) state->invalid = true;  // not even line 0
    if (state->invalid) {
      sink->fail(failureMessage(kInvalidIndexReason));
      return;
    }
    if (!starts.empty()) {
      if (state->previous < 0 && firstStart != 0) {
        sink->append(std::span<const int64_t>(&firstStart, 1));
        sink->append(starts.subspan(1));
      } else {
        sink->append(starts);
      }
    }
    state->previous = previous;
    state->done = done;
    // The last batch is finished below, off the host's thread, which the tail's read needs.
    if (!done) sink->publishProgress();
  });

  {
    std::lock_guard lock(state->mutex);
    if (state->invalid) return;
    if (!state->done) return sink->fail(failureMessage(ended.value_or("the host ended the index early")));
  }
  // The digest of the last bytes: a file that only grows later is indexed on from its old end.
  const int64_t total = state->byteCount;
  const int64_t tailStart = std::max<int64_t>(total - TailDigest::kLength, 0);
  Bytes tail(static_cast<size_t>(total - tailStart));
  if (!sink->isStopped() && provider->read(uint64_t(tailStart), tail) == tail.size()) {
    sink->noteTail(TailDigest::of(tail, total));
  }
  sink->finish();
}

}  // namespace quarn
