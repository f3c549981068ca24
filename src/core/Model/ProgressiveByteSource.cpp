#include "Model/ProgressiveByteSource.h"

namespace quarn {

std::vector<ByteRange> BOMShiftedProgressiveByteSource::pendingRanges(ByteRange in) {
  std::vector<ByteRange> ranges = base->pendingRanges({in.lower + bomLength, in.upper + bomLength});
  for (ByteRange& r : ranges) {
    r.lower -= bomLength;
    r.upper -= bomLength;
  }
  return ranges;
}

void BOMShiftedProgressiveByteSource::warm(ByteRange range) {
  base->warm({range.lower + bomLength, range.upper + bomLength});
}

std::shared_ptr<ProgressiveByteSource> inDocumentCoordinates(std::shared_ptr<ProgressiveByteSource> source,
                                                             int64_t bomLength) {
  if (bomLength == 0 || !source) return source;
  return std::make_shared<BOMShiftedProgressiveByteSource>(std::move(source), bomLength);
}

}  // namespace quarn
