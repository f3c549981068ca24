#include "Lenses/BufferLineRowSource.h"

#include <algorithm>

namespace quarn {

BufferLineRowSource::BufferLineRowSource(std::shared_ptr<TextBuffer> buffer)
    : buffer(std::move(buffer)), byteCount(this->buffer->byteCount()) {
  if (byteCount > 0) {
    Bytes last = this->buffer->bytes({byteCount - 1, byteCount});
    endsWithLineFeed_ = last.size() == 1 && last[0] == '\n';
  }
}

ByteRange BufferLineRowSource::byteRange(int64_t row) const {
  const int64_t lines = buffer->lineCount();
  if (row < 0 || row >= lines) return {0, 0};
  const int64_t start = buffer->byteOffset(row);
  int64_t end;
  if (row + 1 < lines) {
    end = buffer->byteOffset(row + 1) - 1;
  } else {
    // Lines stop before an empty line after a final line feed, so the last one may still hold it.
    end = byteCount - (endsWithLineFeed_ ? 1 : 0);
  }
  return {start, std::max(end, start)};
}

std::shared_ptr<RowSource> BufferLineRowSource::snapshot(std::shared_ptr<DocumentByteReader> reader) {
  auto text = std::dynamic_pointer_cast<TextBuffer>(reader);
  if (!text || !text->isFullyIndexed()) throw RowSnapshotError(kStillIndexingMessage);
  return std::make_shared<BufferLineRowSource>(std::move(text));
}

}  // namespace quarn
