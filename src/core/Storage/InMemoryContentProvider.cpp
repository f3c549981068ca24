/*
 * Serves ranged reads from a constant buffer, cutting requests at its end, so callers get fewer
 * bytes or none.
 */
#include "Storage/InMemoryContentProvider.h"

#include <algorithm>
#include <cstring>

namespace quarn {

Bytes InMemoryContentProvider::bytes(UByteRange in) {
  uint64_t lower = std::min<uint64_t>(in.lower, data_.size());
  uint64_t upper = std::min<uint64_t>(in.upper, data_.size());
  if (lower >= upper) return {};
  return Bytes(data_.begin() + ptrdiff_t(lower), data_.begin() + ptrdiff_t(upper));
}

size_t InMemoryContentProvider::read(uint64_t offset, std::span<uint8_t> into) {
  if (offset >= data_.size()) return 0;
  // The check above keeps this subtraction from wrapping; with 10 bytes held, offset 8 and room
  // for 4 give 2.
  size_t n = size_t(std::min<uint64_t>(into.size(), data_.size() - offset));
  if (n > 0) std::memcpy(into.data(), data_.data() + offset, n);
  return n;
}

}  // namespace quarn
