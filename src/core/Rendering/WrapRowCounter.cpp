#include "Rendering/WrapRowCounter.h"

namespace quarn {

int64_t WrapRowCounter::rowCount(int64_t ofLine) const {
  // A line still arriving is drawn as one loading row, and is not waited for.
  if (buffer.isLineArriving(ofLine)) return 1;
  std::optional<ByteRange> text = buffer.textByteRange(ofLine);
  if (!text || text->count() > layout.giantLineThreshold) return 1;
  return int64_t(layout.rowStarts(buffer.bytes(*text)).size());
}

}  // namespace quarn
