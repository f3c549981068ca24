/*
 * Finds where each row of an encoded document starts, in the background, and answers row ranges
 * while the scan is still running. build queues scan, which searches fixed-size pieces in
 * parallel, collects their row starts in document order and hands them to publish from time to
 * time. publish moves them into starts_ and schedules the progress callback. The starts, the
 * frontier and the end flags are shared with the reading threads under lock_. A row's end is not
 * stored: byteRange derives it from the next start.
 */
#include "Encoding/EncodingAwareLineIndex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Model/LineFeeds.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/OrderedParallel.h"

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
  // Swapping the one 0A byte keeps width and byte order: 0A 00 becomes 0D 00, and 00 0A becomes 00
  // 0D.
  for (uint8_t& b : carriageReturnUnit_) {
    if (b == 0x0A) b = 0x0D;
  }
}

EncodingAwareLineIndex::Options EncodingAwareLineIndex::lensOptions() {
  Options options;
  options.threads = defaultScanThreads();
  return options;
}

// Only the first call queues a scan. The index must be owned by a shared_ptr, or the weak
// reference is empty and nothing is scanned. The block also holds the queue, which
// EncodedDocumentRowSource::start creates without keeping.
void EncodingAwareLineIndex::build(const std::shared_ptr<SerialQueue>& queue) {
  {
    std::lock_guard lock(lock_);
    if (built_) return;
    built_ = true;
  }
  std::weak_ptr<EncodingAwareLineIndex> weak = weak_from_this();
  queue->async([weak, queue] {
    // An index dropped before this point is not scanned. From here the scan keeps it alive, so
    // only cancel() can end the work early.
    auto index = weak.lock();
    if (!index) return;
    try {
      index->scan();
    } catch (const std::bad_alloc&) {
      index->stopForMemory();
    }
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

// True only when the scan reached the document's byte count. A read that stopped short leaves this
// false although isComplete() turns true.
bool EncodingAwareLineIndex::isScanDone() const {
  std::lock_guard lock(lock_);
  return scanDone_;
}

namespace {

// One read's worth of the document: the offsets after its line-feed units, as distances from its
// start, and how far it could be read.
struct ScannedPiece {
  std::vector<uint32_t> starts;
  int64_t reached = 0;
};

}  // namespace

void EncodingAwareLineIndex::scan() {
  const int64_t total = reader->byteCount();
  const size_t unit = size_t(stride);
  // Where 0A sits in the unit: 0 in little-endian, 1 in UTF-16 BE, 3 in UTF-32 BE.
  const size_t feedAt = size_t(std::find(lineFeedUnit.begin(), lineFeedUnit.end(), 0x0A) - lineFeedUnit.begin());
  const int64_t readSize = std::max<int64_t>(stride, std::max<int64_t>(options_.readSize, 1));
  // Pieces start on whole code units, so no unit crosses from one piece into the next; pieces of
  // at most 1 GiB keep their distances within 32 bits.
  const int64_t pieceSize = std::min<int64_t>((readSize + stride - 1) / stride * stride, int64_t(1) << 30);
  // The first row starts right after the byte-order mark, so even an empty document gets one row.
  std::vector<int64_t> found{bomLength};
  int64_t pos = bomLength;

  if (pos < total) {
    if (isCancelled()) return;
    const size_t pieces = size_t((total - bomLength + pieceSize - 1) / pieceSize);
    // The bytes of an unfinished code unit from the previous read stay at the front of the buffer
    // and the next read lands behind them.
    const auto scanPiece = [&](size_t piece, ScannedPiece& into, Bytes& buffer) {
      into.starts.clear();
      const int64_t from = bomLength + int64_t(piece) * pieceSize;
      const int64_t to = std::min(total, from + pieceSize);
      if (buffer.size() < size_t(pieceSize) + unit) buffer.assign(size_t(pieceSize) + unit, 0);
      uint8_t* data = buffer.data();
      size_t carry = 0;
      int64_t at = from;
      while (at < to) {
        const size_t request = size_t(to - at);
        int64_t got = reader->read(at, std::span<uint8_t>(data + carry, request));
        if (got <= 0) break;
        size_t n = std::min(size_t(got), request);
        if (unit == 1) {
          LineFeeds::appendLineStarts(std::span<const uint8_t>(data, n), uint32_t(at - from), into.starts);
        } else {
          const size_t length = carry + n;
          const size_t whole = length - length % unit;
          // Distance of the buffer's first byte from the piece's start. If a UTF-16 read returns 5
          // bytes, 4 are searched and 1 is carried; the next read has at - from = 5 and carry = 1,
          // so base is 4.
          const int64_t base = at - int64_t(carry) - from;
          const uint8_t* p = data + feedAt;
          const uint8_t* end = data + whole;
          while (p < end) {
            const void* hit = std::memchr(p, 0x0A, size_t(end - p));
            if (!hit) break;
            size_t hitAt = size_t(static_cast<const uint8_t*>(hit) - data);
            p = data + hitAt + 1;
            // An 0A at another place in the unit is part of some other character: U+0A00 in UTF-16
            // LE is 00 0A, with its hit at 1.
            if ((hitAt - feedAt) % unit != 0) continue;
            size_t start = hitAt - feedAt;
            // An aligned 0A can still belong to another character, as in 0A 01 (U+010A in UTF-16
            // LE), so the whole unit is compared.
            if (std::memcmp(data + start, lineFeedUnit.data(), unit) == 0) {
              into.starts.push_back(uint32_t(base + int64_t(start + unit)));
            }
          }
          carry = length - whole;
          if (carry) std::memmove(data, data + whole, carry);
        }
        at += int64_t(n);
      }
      into.reached = at;
    };

    uint64_t lastPublication = monotonicNanos();
    bool stoppedShort = false;
    // Appends one piece's starts as absolute offsets. They must stay ascending across pieces,
    // because byteRange takes the next entry as the end of a row.
    const auto take = [&](size_t piece, ScannedPiece& scanned) {
      const int64_t from = bomLength + int64_t(piece) * pieceSize;
      for (uint32_t start : scanned.starts) found.push_back(from + int64_t(start));
      pos = scanned.reached;
      uint64_t now = monotonicNanos();
      if (now - lastPublication >= options_.publishIntervalNanos) {
        lastPublication = now;
        if (!publish(found, pos, false)) return false;
      } else {
        // Between publications only the frontier moves, so the last published row stretches over
        // text whose rows are still in found. fixedRowCount leaves that row out until the scan
        // ends.
        std::lock_guard lock(lock_);
        scanFrontier_ = pos;
      }
      // A read that returned nothing before the end ends the pass with the rows found.
      stoppedShort = pos < std::min(total, from + pieceSize);
      return !stoppedShort;
    };
    OrderedParallelOptions parallel;
    parallel.threads = options_.threads;
    parallel.ahead = size_t(2 * std::max(options_.threads, 1));
    parallel.abandon = [this] { return isCancelled(); };
    const size_t taken = runOrderedParallel<ScannedPiece, Bytes>(pieces, parallel, scanPiece, take,
                                                                 [this] { return isCancelled(); });
    // A pass cut off for a reason other than a short read publishes nothing more here, and ended_
    // stays false.
    if (!stoppedShort && taken < pieces) return;
  }
  publish(found, pos, pos == total, true);
}

// Moves the found starts into starts_ and reports the new count. Returns false once the index has
// failed, which makes take stop the pass.
bool EncodingAwareLineIndex::publish(std::vector<int64_t>& found, int64_t frontier, bool finished, bool last) {
  ProgressCallback listener;
  int64_t count;
  bool taken;
  {
    std::lock_guard lock(lock_);
    if (failure_) return false;
    // append may accept some starts before it refuses one; the growth since this size tells how
    // many.
    const size_t before = starts_.size();
    bool outOfMemory = false;
    try {
      taken = starts_.append(found);
    } catch (const std::bad_alloc&) {
      taken = false;
      outOfMemory = true;
    }
    if (!taken) {
      // Past the memory bound, or out of memory: the last row kept ends before the first start refused.
      const size_t kept = starts_.size() - before;
      failure_ = outOfMemory ? LineStartBlocks::outOfMemoryMessage("line", int64_t(starts_.size()))
                             : LineStartBlocks::boundMessage("line", int64_t(starts_.size()));
      // found[kept] is the first refused start. With a stride of 2 and a refused start at 200, the
      // last kept row ends at 198, before its line feed.
      frontier = std::max<int64_t>(found[kept] - stride, 0);
      finished = false;
    }
    scanFrontier_ = frontier;
    if (finished) scanDone_ = true;
    if (last) ended_ = true;
    count = int64_t(starts_.size());
    listener = onProgress_;
  }
  // Emptied so that the next publication appends only new starts.
  found.clear();
  if (!listener) return taken;
  bool done = finished;
  std::weak_ptr<EncodingAwareLineIndex> weak = weak_from_this();
  scheduler_->schedule([weak, listener = std::move(listener), count, done] {
    auto index = weak.lock();
    // Checked on delivery too, so a callback already scheduled when cancel() is called does not
    // reach the listener.
    if (!index || index->isCancelled()) return;
    listener(count, done);
  });
  return taken;
}

// Ends the index after an allocation failure that escaped scan(). A message already set by publish
// is kept, and the listener hears the count with done = false.
void EncodingAwareLineIndex::stopForMemory() {
  ProgressCallback listener;
  int64_t count;
  {
    std::lock_guard lock(lock_);
    if (!failure_) failure_ = LineStartBlocks::outOfMemoryMessage("line", int64_t(starts_.size()));
    count = int64_t(starts_.size());
    listener = onProgress_;
  }
  if (!listener) return;
  std::weak_ptr<EncodingAwareLineIndex> weak = weak_from_this();
  scheduler_->schedule([weak, listener = std::move(listener), count] {
    auto index = weak.lock();
    if (!index || index->isCancelled()) return;
    listener(count, false);
  });
}

std::optional<std::string> EncodingAwareLineIndex::failureMessage() const {
  std::lock_guard lock(lock_);
  return failure_;
}

int64_t EncodingAwareLineIndex::rowCount() const {
  std::lock_guard lock(lock_);
  return int64_t(starts_.size());
}

// Also true after a failure or cancel(), so it does not say that the whole document was scanned.
bool EncodingAwareLineIndex::isComplete() const {
  std::lock_guard lock(lock_);
  return ended_ || failure_ || cancelled_;
}

int64_t EncodingAwareLineIndex::fixedRowCount() const {
  std::lock_guard lock(lock_);
  const auto count = int64_t(starts_.size());
  // While the scan runs, the last row can still grow and is not counted: 10 starts give 9 fixed
  // rows.
  return ended_ || failure_ || cancelled_ ? count : std::max<int64_t>(count - 1, 0);
}

// The row's bytes without its line ending. In UTF-16 LE, "AB" with CR LF and starts 0 and 8 has
// lineEnd = 6; the unit at 4 to 6 is a carriage return, so the range is 0 to 4. The carriage
// return is read after lock_ is released, so a slow read does not hold up publish.
ByteRange EncodingAwareLineIndex::byteRange(int64_t row) const {
  int64_t start, lineEnd;
  {
    std::lock_guard lock(lock_);
    if (row < 0 || row >= int64_t(starts_.size())) return ByteRange{0, 0};
    start = starts_[size_t(row)];
    // The last row has no following start to end it, so it runs to the end of the document or to
    // the frontier.
    if (size_t(row) + 1 == starts_.size()) {
      int64_t end = scanDone_ ? reader->byteCount() : scanFrontier_;
      return ByteRange{start, std::max(start, end)};
    }
    lineEnd = starts_[size_t(row) + 1] - stride;
  }
  int64_t end = lineEnd;
  // An empty row has no unit of its own to test; the bytes before it belong to the previous row.
  if (lineEnd - start >= stride) {
    ByteRange before{lineEnd - stride, lineEnd};
    auto progressive = reader->progressiveByteSource();
    // Bytes that have not arrived are not read, and the range then keeps a possible carriage
    // return. Nothing is cached, so a later call can still strip it.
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
