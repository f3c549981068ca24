#pragma once
// Half-open byte ranges and byte buffers. Document offsets are signed 64-bit; providers speak
// unsigned 64-bit sizes.
#include <cstdint>
#include <vector>

namespace quarn {

using Bytes = std::vector<uint8_t>;

template <class T>
struct HalfOpenRange {
  T lower{};
  T upper{};

  constexpr T count() const { return upper > lower ? upper - lower : T{}; }
  constexpr bool isEmpty() const { return !(lower < upper); }
  constexpr bool contains(T value) const { return lower <= value && value < upper; }
  friend constexpr bool operator==(const HalfOpenRange&, const HalfOpenRange&) = default;
};

using ByteRange = HalfOpenRange<int64_t>;
using UByteRange = HalfOpenRange<uint64_t>;

}  // namespace quarn
