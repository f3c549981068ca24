#include "Model/ReadAheadBlock.h"

#include <algorithm>

namespace quarn {

ReadAheadBlock::ReadAheadBlock(DocumentByteReader& reader, int64_t blockSize)
    : reader_(reader), blockSize_(std::max<int64_t>(blockSize, 1)) {}

ReadAheadBlock::Slice ReadAheadBlock::read(ByteRange range) {
  const int64_t count = range.count();
  if (count == 0) return {};
  if (range.lower >= start_ && range.upper <= start_ + length_) {
    return {std::span<const uint8_t>(buffer_.data() + (range.lower - start_), size_t(count))};
  }
  // Fill as much of a block as the document has from the range's start; a read that comes up
  // short is followed by another from where it stopped until the range is covered.
  const int64_t available = reader_.byteCount() - range.lower;
  const int64_t want = std::max(count, std::min(blockSize_, available));
  if (int64_t(buffer_.size()) < want) buffer_.resize(size_t(want));
  start_ = range.lower;
  length_ = 0;
  int64_t failedAt = -1;
  while (length_ < count) {
    const int64_t asked = want - length_;
    const int64_t got = reader_.read(start_ + length_, std::span<uint8_t>(buffer_.data() + length_, size_t(asked)));
    if (got < 1 || got > asked) {
      failedAt = start_ + length_;
      break;
    }
    length_ += got;
  }
  return {std::span<const uint8_t>(buffer_.data(), size_t(std::min(length_, count))), failedAt};
}

}  // namespace quarn
