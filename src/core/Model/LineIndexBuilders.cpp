#include "Model/LineIndexBuilders.h"

#include <cstring>
#include <memory>

#include "Model/UTF8BOM.h"
#include "platform/Clock.h"

namespace quarn {

LocalScanLineIndexBuilder::LocalScanLineIndexBuilder(std::shared_ptr<ContentProvider> provider, int64_t chunkSize)
    : provider(std::move(provider)), chunkSize(chunkSize < 1 ? 1 : chunkSize) {}

void LocalScanLineIndexBuilder::build(const std::shared_ptr<LineIndexSink>& sink) {
  const int64_t total = int64_t(provider->byteCount());
  int64_t offset;
  try {
    offset = UTF8BOM::length(*provider);
  } catch (const std::exception& error) {
    sink->fail(error.what());
    return;
  }
  sink->begin(offset);
  uint64_t lastReport = monotonicNanos();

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
    offset += int64_t(got);

    uint64_t now = monotonicNanos();
    if (now - lastReport >= 50'000'001) {
      lastReport = now;
      sink->publishProgress();
    }
  }
  sink->finish();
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

  struct BatchState {
    std::weak_ptr<LineIndexSink> sink;
    int64_t bomLength;
    bool sawNonEmptyBatch = false;
  };
  auto state = std::make_shared<BatchState>(BatchState{sink, bomLength});
  host->indexLines([state](std::vector<int64_t> lineStarts, bool done) {
    auto sink = state->sink.lock();
    if (!sink) return;
    // The host counts from byte 0 of the file; the document's first line starts after the mark.
    if (!state->sawNonEmptyBatch && state->bomLength >= 1 && !lineStarts.empty() && lineStarts.front() == 0) {
      lineStarts.front() = state->bomLength;
    }
    if (!lineStarts.empty()) state->sawNonEmptyBatch = true;
    sink->append(lineStarts);
    if (done) {
      sink->finish();
    } else {
      sink->publishProgress();
    }
  });
}

}  // namespace quarn
