#include "Model/LineIndexBuilders.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "Model/UTF8BOM.h"
#include "platform/Clock.h"

namespace quarn {

LocalScanLineIndexBuilder::LocalScanLineIndexBuilder(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                                     int64_t startAt)
    : provider(std::move(provider)), chunkSize(chunkSize < 1 ? 1 : chunkSize), startAt(std::max<int64_t>(startAt, 0)) {}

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
  uint64_t lastReport = monotonicNanos();
  // The content's last bytes, kept as the scan passes them, for the digest.
  const int64_t tailStart = std::max<int64_t>(total - TailDigest::kLength, 0);
  Bytes tail;

  // One buffer for the whole scan: a fresh allocation per chunk would fault in new pages each time.
  const size_t bufferSize = size_t(std::min<int64_t>(chunkSize, std::max<int64_t>(total - offset, 1)));
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferSize);
  std::vector<int64_t> starts;

  while (offset < total) {
    if (sink->isCancelled()) return;
    const size_t request = size_t(std::min<int64_t>(total - offset, chunkSize));
    std::span<uint8_t> into(buffer.get(), request);
    size_t got = provider->read(uint64_t(offset), into);
    if (got == 0 && !sink->isCancelled()) got = provider->read(uint64_t(offset), into);
    if (got == 0 || got > request) {
      sink->fail("Could not read the document at byte " + std::to_string(offset) + ". Reopen the file to retry.");
      return;
    }

    starts.clear();
    const uint8_t* base = buffer.get();
    const uint8_t* p = base;
    const uint8_t* end = base + got;
    while (p < end) {
      const void* hit = std::memchr(p, '\n', size_t(end - p));
      if (!hit) break;
      p = static_cast<const uint8_t*>(hit) + 1;
      starts.push_back(offset + (p - base));
    }
    sink->append(starts);
    if (offset + int64_t(got) > tailStart) {
      const int64_t from = std::max(offset, tailStart);
      tail.insert(tail.end(), base + (from - offset), end);
    }
    offset += int64_t(got);

    uint64_t now = monotonicNanos();
    if (now - lastReport >= 50'000'001) {
      lastReport = now;
      sink->publishProgress();
    }
  }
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
    if (done) {
      sink->finish();
    } else {
      sink->publishProgress();
    }
  });

  std::lock_guard lock(state->mutex);
  if (state->invalid || state->done) return;
  sink->fail(failureMessage(ended.value_or("the host ended the index early")));
}

}  // namespace quarn
