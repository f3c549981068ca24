/*
 * Models an edited document as a list of spans over the original file and an append-only buffer of
 * added bytes. Spans use file coordinates, while `documentBytes`, `byteCount` and `read` leave out
 * the three bytes of a byte-order mark.
 */
#include "support/FakeDocumentBuffer.h"

#include <algorithm>
#include <cstring>

namespace quarn::test {

FakeDocumentBuffer::FakeDocumentBuffer(std::shared_ptr<ContentProvider> provider, bool hasBOM)
    : provider_(std::move(provider)), hasBOM_(hasBOM) {
  const int64_t size = int64_t(provider_->byteCount());
  const int64_t bom = hasBOM ? 3 : 0;
  // The mark gets a span of its own, so a file holding nothing else has no second, empty span.
  if (hasBOM) spans_.push_back(SaveSpan::original({0, bom}));
  if (size > bom) spans_.push_back(SaveSpan::original({bom, size}));
}

void FakeDocumentBuffer::setPieces(std::vector<SaveSegment> pieces) {
  spans_.clear();
  for (const SaveSegment& piece : pieces) {
    if (piece.kind == SaveSegment::Kind::original) {
      spans_.push_back(SaveSpan::original(piece.range));
    } else {
      // Added bytes from earlier calls are kept, so a new piece starts at the current end: with 5
      // bytes stored, a piece of 3 becomes the span 5 to 8.
      const int64_t start = int64_t(addBuffer_.size());
      addBuffer_.insert(addBuffer_.end(), piece.bytes.begin(), piece.bytes.end());
      spans_.push_back(SaveSpan::added({start, int64_t(addBuffer_.size())}));
    }
  }
}

Bytes FakeDocumentBuffer::documentBytes() const {
  Bytes all;
  for (const SaveSegment& segment : savePlan()) {
    if (segment.kind == SaveSegment::Kind::added) {
      all.insert(all.end(), segment.bytes.begin(), segment.bytes.end());
    } else {
      Bytes part = provider_->bytes({uint64_t(segment.range.lower), uint64_t(segment.range.upper)});
      all.insert(all.end(), part.begin(), part.end());
    }
  }
  // The minimum keeps the erase in bounds when the pieces hold fewer than three bytes.
  if (hasBOM_) all.erase(all.begin(), all.begin() + std::min<ptrdiff_t>(3, ptrdiff_t(all.size())));
  return all;
}

std::vector<SaveSpan> FakeDocumentBuffer::saveSpans() const { return spans_; }

int64_t FakeDocumentBuffer::copyAddedBytes(int64_t from, std::span<uint8_t> into) const {
  if (from < 0 || from >= int64_t(addBuffer_.size())) return 0;
  const size_t count = std::min(into.size(), addBuffer_.size() - size_t(from));
  std::memcpy(into.data(), addBuffer_.data() + from, count);
  return int64_t(count);
}

int64_t FakeDocumentBuffer::byteCount() const {
  int64_t total = 0;
  for (const SaveSpan& span : spans_) total += span.range.count();
  return total - (hasBOM_ ? 3 : 0);
}

int64_t FakeDocumentBuffer::read(int64_t from, std::span<uint8_t> into) {
  // Rebuilds the whole document on each call, which suits small test files only.
  const Bytes all = documentBytes();
  int64_t end = int64_t(all.size());
  // The limit is a document offset, not an amount per call: with a limit of 100, a read of 20
  // bytes from 90 gives 10, and one from 100 gives 0. A negative limit means none.
  if (readLimit_ >= 0) end = std::min(end, readLimit_);
  if (from < 0 || from >= end) return 0;
  const size_t count = std::min(into.size(), size_t(end - from));
  std::memcpy(into.data(), all.data() + from, count);
  return int64_t(count);
}

}  // namespace quarn::test
