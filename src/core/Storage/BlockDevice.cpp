/*
 * Turns byte-granular reads and writes into whole-block requests on the virtual raw calls. Both
 * paths round the start down and the end up to block boundaries; a read then cuts out the wanted
 * part, while a write patches the covering blocks and sends them back.
 */
#include "Storage/BlockDevice.h"

#include <algorithm>
#include <cstring>

namespace quarn {

// With 512-byte blocks, 700 rounds up to 1024, but on a device of 1000 bytes the result is 1000, a
// shorter last block.
int64_t BlockDevice::coveringBlockEnd(int64_t end) const {
  const int64_t size = blockSize();
  int64_t rounded = end % size == 0 ? end : (end / size + 1) * size;
  return std::min(rounded, byteCount());
}

Bytes BlockDevice::alignedRead(ByteRange range) {
  const int64_t size = blockSize();
  const int64_t count = byteCount();
  if (size < 1 || count < 0) return {};
  int64_t lower = std::min(std::max<int64_t>(range.lower, 0), count);
  int64_t upper = std::min(std::max(lower, range.upper), count);
  if (lower >= upper) return {};
  int64_t blockStart = lower / size * size;
  int64_t blockEnd = coveringBlockEnd(upper);
  Bytes blocks = readRaw(blockStart, blockEnd - blockStart);
  int64_t from = lower - blockStart;
  // readRaw may return less than asked, so the slice ends where the data does.
  int64_t to = std::min(upper - blockStart, int64_t(blocks.size()));
  if (from >= to) return {};
  return Bytes(blocks.begin() + from, blocks.begin() + to);
}

void BlockDevice::alignedWrite(std::span<const uint8_t> bytes, int64_t at) {
  if (bytes.empty()) return;
  const int64_t size = blockSize();
  const int64_t count = byteCount();
  const int64_t length = int64_t(bytes.size());
  // Comparing with count - at avoids the overflow that at + length could cause.
  if (size < 1 || at < 0 || at > count || length > count - at) {
    throw BlockDeviceError("block write out of bounds (would resize the device)");
  }
  int64_t blockStart = at / size * size;
  int64_t blockEnd = coveringBlockEnd(at + length);
  Bytes blocks = readRawChecked(blockStart, blockEnd - blockStart);
  if (int64_t(blocks.size()) != blockEnd - blockStart) {
    throw BlockDeviceError("incomplete block read; device was not written");
  }
  std::memcpy(blocks.data() + (at - blockStart), bytes.data(), bytes.size());
  writeRaw(blocks, blockStart);
}

}  // namespace quarn
