/*
 * Derives line ranges from the virtual line count, offsets and bytes, so conformers supply only
 * those, and hands out the content stamps.
 */
#include "Model/TextBuffer.h"

#include <atomic>

namespace quarn {

uint64_t TextBuffer::nextContentStamp() {
  // Relaxed order is enough, since only the uniqueness of each number matters.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ByteRange TextBuffer::displayByteRange(int64_t line) const {
  int64_t n = lineCount();
  int64_t count = byteCount();
  if (line < 0 || line >= n) return {count, count};
  int64_t start = byteOffset(line);
  int64_t end = line + 1 < n ? byteOffset(line + 1) : lastCountedLineEnd(line);
  return {start, end};
}

std::optional<ByteRange> TextBuffer::textByteRange(int64_t line) const {
  int64_t n = lineCount();
  if (line < 0 || line >= n) return std::nullopt;
  ByteRange range = displayByteRange(line);
  // Two bytes show both line endings: for "ab\r\n" at 10 the range {10, 14} shrinks to 13, then
  // 12. If this read falls short, a line before the last still loses its line feed but keeps a
  // carriage return.
  size_t wanted = size_t(std::min<int64_t>(2, range.count()));
  Bytes tail = bytes({range.upper - int64_t(wanted), range.upper});
  bool complete = tail.size() == wanted && wanted > 0;
  // Every line but the last ends in a line feed by construction; the last one only may.
  bool endsWithNewline = line + 1 < n || (complete && tail.back() == '\n');
  if (endsWithNewline) {
    --range.upper;
    if (complete && wanted == 2 && tail.front() == '\r') --range.upper;
  }
  return range;
}

bool TextBuffer::isLineArriving(int64_t line) const {
  std::shared_ptr<ProgressiveByteSource> source = progressiveByteSource();
  if (!source) return false;
  const ByteRange range = displayByteRange(line);
  return !range.isEmpty() && !source->pendingRanges(range).empty();
}

}  // namespace quarn
