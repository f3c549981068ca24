#include "Rendering/WrapRowCounter.h"

namespace quarn {

int64_t WrapRowCounter::rowCount(int64_t ofLine) const {
  std::optional<ByteRange> text = buffer.textByteRange(ofLine);
  if (!text || text->count() > layout.giantLineThreshold) return 1;
  return int64_t(layout.rowStarts(buffer.bytes(*text)).size());
}

}  // namespace quarn
