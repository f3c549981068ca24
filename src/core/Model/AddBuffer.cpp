/*
 * Keeps added bytes and the offsets of their line feeds in two append-only arrays, and answers
 * line queries by binary search over the offsets. Appending and indexing are separate steps:
 * append moves the byte count, and line queries miss the new bytes until indexNewlines has caught
 * up. A Run does both steps apart from the buffer, and adopt joins it on. The counts belong to
 * each value while the storage may be shared, so a method that writes to the storage first makes
 * sure it has its own.
 */
#include "Model/AddBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarn {

AddBuffer::AddBuffer(size_t blockSize) : storage_(std::make_shared<Storage>(blockSize)) {}

// Only the copy is marked as not owning. The source keeps its flag, so an owner goes on writing in
// place past the counts taken here.
AddBuffer::AddBuffer(const AddBuffer& other)
    : storage_(other.storage_),
      byteCount_(other.byteCount_),
      newlineCount_(other.newlineCount_),
      indexedEnd_(other.indexedEnd_),
      ownsStorage_(false) {}

AddBuffer& AddBuffer::operator=(const AddBuffer& other) {
  if (this != &other) {
    storage_ = other.storage_;
    byteCount_ = other.byteCount_;
    newlineCount_ = other.newlineCount_;
    indexedEnd_ = other.indexedEnd_;
    ownsStorage_ = false;
  }
  return *this;
}

// Copies just the elements below this value's own counts, so what the owner appended after the
// copy was made is left behind. The block size carries over, which adopt relies on when it
// compares a run's block size with the buffer's.
void AddBuffer::takePrivateStorage() {
  auto fresh = std::make_shared<Storage>(storage_->bytes.blockSize());
  storage_->bytes.forEachRun(0, size_t(byteCount_), [&, at = size_t(0)](const uint8_t* run, size_t n) mutable {
    fresh->bytes.write(at, {run, n});
    at += n;
  });
  storage_->newlines.forEachRun(0, size_t(newlineCount_), [&, at = size_t(0)](const int64_t* run, size_t n) mutable {
    fresh->newlines.write(at, {run, n});
    at += n;
  });
  storage_ = std::move(fresh);
  ownsStorage_ = true;
}

int64_t AddBuffer::append(std::span<const uint8_t> bytes) {
  if (!ownsStorage_) takePrivateStorage();
  int64_t start = byteCount_;
  storage_->bytes.write(size_t(start), bytes);
  byteCount_ += int64_t(bytes.size());
  return start;
}

int64_t AddBuffer::indexNewlines(int64_t from) {
  if (!ownsStorage_) takePrivateStorage();
  // Starting no lower than indexedEnd_ keeps the offsets ascending and free of duplicates: with
  // 100 bytes indexed out of 150, a call from 80 scans from 100. A call from above indexedEnd_
  // passes over the bytes between for good, as indexedEnd_ then moves to the end.
  int64_t begin = std::clamp<int64_t>(from, indexedEnd_, byteCount_);
  std::vector<int64_t> found;
  storage_->bytes.forEachRun(size_t(begin), size_t(byteCount_), [&, at = begin](const uint8_t* run, size_t n) mutable {
    const uint8_t* p = run;
    const uint8_t* end = run + n;
    while (p < end) {
      const void* hit = std::memchr(p, '\n', size_t(end - p));
      if (!hit) break;
      const uint8_t* lf = static_cast<const uint8_t*>(hit);
      found.push_back(at + (lf - run));
      p = lf + 1;
    }
    at += int64_t(n);
  });
  storage_->newlines.write(size_t(newlineCount_), found);
  newlineCount_ += int64_t(found.size());
  indexedEnd_ = byteCount_;
  return int64_t(found.size());
}

int64_t AddBuffer::Run::append(std::span<const uint8_t> bytes) {
  // A piece at a time, so that the offsets found on the way are never more than a piece's: a run
  // of a whole document would otherwise hold its line feeds twice over as it grows.
  constexpr size_t kPiece = size_t(1) << 20;
  int64_t newlines = 0;
  for (size_t from = 0; from < bytes.size(); from += kPiece) {
    const std::span<const uint8_t> piece = bytes.subspan(from, std::min(kPiece, bytes.size() - from));
    // Taken before bytes_ grows, so it is the buffer index of the piece's first byte. The offsets
    // found are thus already absolute, and adopt can take them unchanged.
    const int64_t at = start() + byteCount();
    found_.clear();
    const uint8_t* p = piece.data();
    const uint8_t* end = p + piece.size();
    while (p < end) {
      const void* hit = std::memchr(p, '\n', size_t(end - p));
      if (!hit) break;
      const uint8_t* lf = static_cast<const uint8_t*>(hit);
      found_.push_back(at + (lf - piece.data()));
      p = lf + 1;
    }
    bytes_.append(piece);
    newlines_.append(found_);
    newlines += int64_t(found_.size());
  }
  return newlines;
}

bool AddBuffer::adopt(Run& run) {
  // Its offsets and line feeds follow on from the buffer exactly as it was.
  if (run.start() != byteCount_ || int64_t(run.newlines_.start()) != newlineCount_ || run.indexedEnd_ != byteCount_ ||
      indexedEnd_ != byteCount_ || run.bytes_.blockSize() != blockSize()) {
    return false;
  }
  // Has to come before the arrays adopt anything, or a copy would write into blocks that other
  // values share.
  if (!ownsStorage_) takePrivateStorage();
  // Both sizes are read now because adopting leaves the run empty.
  const int64_t bytes = run.byteCount();
  const int64_t newlines = int64_t(run.newlines_.size());
  storage_->bytes.adopt(run.bytes_);
  storage_->newlines.adopt(run.newlines_);
  byteCount_ += bytes;
  newlineCount_ += newlines;
  indexedEnd_ = byteCount_;
  return true;
}

int64_t AddBuffer::copyBytes(int64_t from, std::span<uint8_t> into) const {
  if (from < 0 || from >= byteCount_) return 0;
  size_t n = size_t(std::min<int64_t>(byteCount_ - from, int64_t(into.size())));
  storage_->bytes.copyOut(size_t(from), into.first(n));
  return int64_t(n);
}

Bytes AddBuffer::bytes(ByteRange range) const {
  int64_t lower = std::clamp<int64_t>(range.lower, 0, byteCount_);
  // Using lower as the floor turns a reversed range into an empty one.
  int64_t upper = std::clamp<int64_t>(range.upper, lower, byteCount_);
  Bytes out(size_t(upper - lower));
  storage_->bytes.copyOut(size_t(lower), out);
  return out;
}

// Relies on the offsets being ascending. With line feeds at 3, 8 and 12, an index of 8 gives 1,
// since the one at 8 is not below it.
int64_t AddBuffer::newlinesBelow(int64_t index) const {
  // The first line feed not below the index.
  int64_t lo = 0, hi = newlineCount_;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (newlineAt(mid) < index) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<int64_t> AddBuffer::newlineOffset(int64_t n, ByteRange in) const {
  if (n < 0) return std::nullopt;
  // With line feeds at 3, 8 and 12 and the range [4, 12), n = 0 gives j = 1 and the relative
  // offset 8 - 4 = 4. For n = 1 the line feed at 12 lies on the open upper bound, so there is no
  // result.
  int64_t j = newlinesBelow(in.lower) + n;
  if (j >= newlineCount_) return std::nullopt;
  int64_t offset = newlineAt(j);
  if (offset >= in.upper) return std::nullopt;
  return offset - in.lower;
}

}  // namespace quarn
