#include "Lenses/BufferLineRowSource.h"

#include <algorithm>

namespace quarn {

BufferLineRowSource::BufferLineRowSource(std::shared_ptr<TextBuffer> buffer)
    : buffer(std::move(buffer)), byteCount(this->buffer->byteCount()) {}

ByteRange BufferLineRowSource::byteRange(int64_t row) const {
  const int64_t lines = buffer->lineCount();
  if (row < 0 || row >= lines) return {0, 0};
  const int64_t start = buffer->byteOffset(row);
  if (row + 1 < lines) return {start, std::max(buffer->byteOffset(row + 1) - 1, start)};
  // The last row counted: to the next line's start while the index runs, to the end once it has
  // finished.
  const int64_t end = std::min(buffer->displayByteRange(row).upper, byteCount);
  // Told without reading the byte, which may be a remote page not here yet: while the index runs
  // only lines whose line feed it has seen are counted, and once finished it counts an empty line
  // after a final line feed.
  const bool lineFeed = end < byteCount || !buffer->isFullyIndexed() || buffer->displayLineCount() > lines;
  return {start, std::max(end - (lineFeed ? 1 : 0), start)};
}

std::shared_ptr<RowSource> BufferLineRowSource::snapshot(std::shared_ptr<DocumentByteReader> reader) {
  auto text = std::dynamic_pointer_cast<TextBuffer>(reader);
  if (!text || !text->isFullyIndexed()) throw RowSnapshotError(kStillIndexingMessage);
  return std::make_shared<BufferLineRowSource>(std::move(text));
}

}  // namespace quarn
