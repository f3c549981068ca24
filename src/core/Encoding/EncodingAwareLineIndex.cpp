#include "Encoding/EncodingAwareLineIndex.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace quarn {

EncodingAwareLineIndex::EncodingAwareLineIndex(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding,
                                               int64_t bomLength, std::shared_ptr<CallbackScheduler> scheduler)
    : EncodingAwareLineIndex(std::move(reader), encoding, bomLength, std::move(scheduler), Options()) {}

EncodingAwareLineIndex::EncodingAwareLineIndex(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding,
                                               int64_t bomLength, std::shared_ptr<CallbackScheduler> scheduler,
                                               Options options)
    : reader(std::move(reader)),
      bomLength(std::max<int64_t>(bomLength, 0)),
      stride(encoding.codeUnitWidth()),
      lineFeedUnit(encoding.lineFeedUnit().begin(), encoding.lineFeedUnit().end()),
      scheduler_(std::move(scheduler)),
      options_(options),
      carriageReturnUnit_(lineFeedUnit) {
  for (uint8_t& b : carriageReturnUnit_) {
    if (b == 0x0A) b = 0x0D;
  }
}

void EncodingAwareLineIndex::build(const std::shared_ptr<SerialQueue>& queue) {
  {
    std::lock_guard lock(lock_);
    if (built_) return;
    built_ = true;
  }
  std::weak_ptr<EncodingAwareLineIndex> weak = weak_from_this();
  queue->async([weak, queue] {
    if (auto index = weak.lock()) index->scan();
  });
}

void EncodingAwareLineIndex::cancel() {
  std::lock_guard lock(lock_);
  cancelled_ = true;
}

bool EncodingAwareLineIndex::isCancelled() const {
  std::lock_guard lock(lock_);
  return cancelled_;
}

EncodingAwareLineIndex::ProgressCallback EncodingAwareLineIndex::onProgress() const {
  std::lock_guard lock(lock_);
  return onProgress_;
}

void EncodingAwareLineIndex::setOnProgress(ProgressCallback callback) {
  std::lock_guard lock(lock_);
  onProgress_ = std::move(callback);
}

int64_t EncodingAwareLineIndex::scanFrontier() const {
  std::lock_guard lock(lock_);
  return scanFrontier_;
}

bool EncodingAwareLineIndex::isScanDone() const {
  std::lock_guard lock(lock_);
  return scanDone_;
}

void EncodingAwareLineIndex::scan() {
  const int64_t total = reader->byteCount();
  const size_t unit = size_t(stride);
  const size_t feedAt = size_t(std::find(lineFeedUnit.begin(), lineFeedUnit.end(), 0x0A) - lineFeedUnit.begin());
  const size_t readSize = size_t(std::max<int64_t>(stride, std::max<int64_t>(options_.readSize, 1)));
  std::vector<int64_t> found{bomLength};
  int64_t pos = bomLength;

  if (pos < total) {
    if (isCancelled()) return;
    // The bytes of an unfinished code unit from the previous read stay at the front of the buffer
    // and the next read lands behind them.
    Bytes buffer(readSize + unit, 0);
    uint8_t* data = buffer.data();
    size_t carry = 0;
    uint64_t lastPublication = monotonicNanos();
    for (;;) {
      int64_t got = reader->read(pos, std::span<uint8_t>(data + carry, readSize));
      if (got <= 0) break;
      size_t n = std::min(size_t(got), readSize);
      if (unit == 1) {
        const uint8_t* p = data;
        const uint8_t* end = data + n;
        while (p < end) {
          const void* hit = std::memchr(p, 0x0A, size_t(end - p));
          if (!hit) break;
          p = static_cast<const uint8_t*>(hit) + 1;
          found.push_back(pos + (p - data));
        }
      } else {
        const size_t length = carry + n;
        const size_t whole = length - length % unit;
        const int64_t base = pos - int64_t(carry);
        const uint8_t* p = data + feedAt;
        const uint8_t* end = data + whole;
        while (p < end) {
          const void* hit = std::memchr(p, 0x0A, size_t(end - p));
          if (!hit) break;
          size_t at = size_t(static_cast<const uint8_t*>(hit) - data);
          p = data + at + 1;
          if ((at - feedAt) % unit != 0) continue;
          size_t start = at - feedAt;
          if (std::memcmp(data + start, lineFeedUnit.data(), unit) == 0) found.push_back(base + int64_t(start + unit));
        }
        carry = length - whole;
        if (carry) std::memmove(data, data + whole, carry);
      }
      pos += int64_t(n);

      uint64_t now = monotonicNanos();
      if (now - lastPublication >= options_.publishIntervalNanos) {
        lastPublication = now;
        publish(found, pos, false);
      } else {
        std::lock_guard lock(lock_);
        scanFrontier_ = pos;
      }
      if (pos >= total) break;
      if (isCancelled()) return;
    }
  }
  publish(found, pos, pos == total);
}

void EncodingAwareLineIndex::publish(std::vector<int64_t>& found, int64_t frontier, bool finished) {
  ProgressCallback listener;
  int64_t count;
  {
    std::lock_guard lock(lock_);
    starts_.append(found);
    scanFrontier_ = frontier;
    if (finished) scanDone_ = true;
    count = int64_t(starts_.size());
    listener = onProgress_;
  }
  found.clear();
  if (!listener) return;
  bool done = finished;
  std::weak_ptr<EncodingAwareLineIndex> weak = weak_from_this();
  scheduler_->schedule([weak, listener = std::move(listener), count, done] {
    auto index = weak.lock();
    if (!index || index->isCancelled()) return;
    listener(count, done);
  });
}

int64_t EncodingAwareLineIndex::rowCount() const {
  std::lock_guard lock(lock_);
  return int64_t(starts_.size());
}

ByteRange EncodingAwareLineIndex::byteRange(int64_t row) const {
  int64_t start, lineEnd;
  {
    std::lock_guard lock(lock_);
    if (row < 0 || row >= int64_t(starts_.size())) return ByteRange{0, 0};
    start = starts_[size_t(row)];
    if (size_t(row) + 1 == starts_.size()) {
      int64_t end = scanDone_ ? reader->byteCount() : scanFrontier_;
      return ByteRange{start, std::max(start, end)};
    }
    lineEnd = starts_[size_t(row) + 1] - stride;
  }
  int64_t end = lineEnd;
  if (lineEnd - start >= stride) {
    ByteRange before{lineEnd - stride, lineEnd};
    auto progressive = reader->progressiveByteSource();
    if (!progressive || progressive->pendingRanges(before).empty()) {
      uint8_t unitBytes[4] = {};
      int64_t have = 0;
      while (have < stride) {
        int64_t got = reader->read(before.lower + have, std::span<uint8_t>(unitBytes + have, size_t(stride - have)));
        if (got <= 0) break;
        have += got;
      }
      if (have == stride && std::equal(unitBytes, unitBytes + stride, carriageReturnUnit_.begin())) end -= stride;
    }
  }
  return ByteRange{start, std::max(start, end)};
}

}  // namespace quarn
