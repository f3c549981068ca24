/*
 * Implements the editing interface over one byte vector. Reads and edits clamp their positions to
 * the data instead of failing, and edits do nothing while the buffer isn't editable. Content
 * handed out by reference carries a full copy of the data and the baseline number of that moment;
 * inserting it later compares that number with the current one.
 */
#include "support/MemoryEditableBuffer.h"

#include <algorithm>
#include <cstring>

namespace quarn::test {

namespace {

// Owns its bytes, so later edits of the buffer don't change what a piece reads.
struct FrozenSource final : PieceSource {
  FrozenSource(Bytes bytes, int baseline) : bytes(std::move(bytes)), baseline(baseline) {}
  int64_t read(const ContentPiece& piece, int64_t offset, std::span<uint8_t> into) const override {
    int64_t from = piece.start + offset;
    int64_t end = piece.start + piece.length;
    // Stops at the end of the piece, not of the copy: with a length of 10 and an offset of 7, a
    // span of 8 gets 3 bytes. An offset past the end gives 0 instead of a negative count.
    int64_t take = std::clamp<int64_t>(std::min<int64_t>(int64_t(into.size()), end - from), 0, int64_t(into.size()));
    if (take > 0) std::memcpy(into.data(), bytes.data() + from, size_t(take));
    return take;
  }
  Bytes bytes;
  int baseline;
};

}  // namespace

int64_t MemoryEditableBuffer::read(int64_t from, std::span<uint8_t> into) {
  if (from < 0 || from >= byteCount()) return 0;
  int64_t take = std::min<int64_t>(int64_t(into.size()), byteCount() - from);
  std::memcpy(into.data(), data.data() + from, size_t(take));
  bytesRead += take;
  return take;
}

Bytes MemoryEditableBuffer::bytes(ByteRange in) {
  int64_t lower = std::clamp<int64_t>(in.lower, 0, byteCount());
  // Using lower as the floor turns a reversed range into an empty one.
  int64_t upper = std::clamp<int64_t>(in.upper, lower, byteCount());
  bytesRead += upper - lower;
  return Bytes(data.begin() + lower, data.begin() + upper);
}

void MemoryEditableBuffer::insertBytes(const Bytes& bytes, int64_t at) {
  if (!editable || bytes.empty()) return;
  at = std::clamp<int64_t>(at, 0, byteCount());
  data.insert(data.begin() + at, bytes.begin(), bytes.end());
}

void MemoryEditableBuffer::remove(ByteRange range) {
  if (!editable) return;
  int64_t lower = std::clamp<int64_t>(range.lower, 0, byteCount());
  int64_t upper = std::min<int64_t>(range.upper, byteCount());
  if (lower >= upper) return;
  data.erase(data.begin() + lower, data.begin() + upper);
}

ByteContent MemoryEditableBuffer::content(ByteRange in) {
  // The whole data is copied, not just the range, so the piece can keep the document's own offsets
  // as its start.
  auto source = std::make_shared<FrozenSource>(data, baseline);
  return ByteContent::byReference(source, {ContentPiece{ContentPiece::Source::original, in.lower, in.count()}});
}

// Content that carries its own bytes fits at any time; referenced content must come from a
// FrozenSource with the current baseline.
bool MemoryEditableBuffer::canInsert(const ByteContent& content) const {
  if (!content.isByReference()) return true;
  auto frozen = std::dynamic_pointer_cast<const FrozenSource>(content.source());
  return frozen && frozen->baseline == baseline;
}

// False means nothing was inserted. Empty content still returns true, as insertBytes simply skips
// it.
bool MemoryEditableBuffer::insertContent(const ByteContent& content, int64_t at) {
  if (!editable || !canInsert(content)) return false;
  if (content.isByReference()) {
    Bytes copy(static_cast<size_t>(content.count()));
    content.read(0, copy);  // the frozen copy stands in for pieces; not counted as document reads
    insertBytes(copy, at);
  } else {
    insertBytes(content.copiedBytes(), at);
  }
  return true;
}

}  // namespace quarn::test
