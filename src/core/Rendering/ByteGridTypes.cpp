/*
 * Converts between bytes, unit values and their written digits, and between the enumerations and
 * their names. compose turns a unit's bytes into a number and decompose turns a number back into
 * bytes, both in the given byte order. parseUnit reads typed digits and accepts a value only if it
 * fits the unit, while digits tells how wide that unit is when written.
 */
#include "Rendering/ByteGridTypes.h"

#include <algorithm>
#include <limits>

namespace quarn {

std::string_view toString(ByteRadix radix) {
  switch (radix) {
    case ByteRadix::hexadecimal: return "hexadecimal";
    case ByteRadix::decimal: return "decimal";
    case ByteRadix::octal: return "octal";
    case ByteRadix::binary: return "binary";
  }
  // Reached only by a value outside the enumeration; base() falls back to 16 to match.
  return "hexadecimal";
}

template <>
std::optional<ByteRadix> fromString<ByteRadix>(std::string_view raw) {
  for (ByteRadix radix : {ByteRadix::hexadecimal, ByteRadix::decimal, ByteRadix::octal, ByteRadix::binary}) {
    // Searching through toString keeps both directions in step; the match is exact, case included.
    if (toString(radix) == raw) return radix;
  }
  return std::nullopt;
}

int base(ByteRadix radix) {
  switch (radix) {
    case ByteRadix::hexadecimal: return 16;
    case ByteRadix::decimal: return 10;
    case ByteRadix::octal: return 8;
    case ByteRadix::binary: return 2;
  }
  return 16;
}

int64_t digits(ByteRadix radix, int64_t unitBytes) {
  int64_t n = std::max<int64_t>(unitBytes, 0);
  if (radix == ByteRadix::hexadecimal) return 2 * n;
  if (radix == ByteRadix::binary) return 8 * n;
  // Shifting a 64-bit value by 64 is undefined, so eight bytes and more take the maximum directly.
  // One byte gives 255, which is 3 digits in decimal and in octal.
  uint64_t largest = n >= 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << (8 * n)) - 1;
  int64_t count = 1;
  for (uint64_t b = uint64_t(base(radix)); largest >= b; largest /= b) ++count;
  return count;
}

std::optional<uint64_t> parseUnit(ByteRadix radix, std::string_view text, int64_t byteCount) {
  if (text.empty()) return std::nullopt;
  bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const uint64_t b = uint64_t(base(radix));
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = uint64_t(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = uint64_t(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = uint64_t(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= b) return std::nullopt;
    // Tests before multiplying, because unsigned arithmetic would wrap around silently and accept
    // a wrong value.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / b) return std::nullopt;
    value = value * b + digit;
  }
  // "-0" is accepted as zero; other negative values are refused.
  if (negative && value != 0) return std::nullopt;
  if (byteCount < 8) {
    // One byte gives a limit of 256, so "255" passes and "256" fails. With no bytes only zero
    // passes. Eight bytes need no test, as the overflow check covers them.
    uint64_t limit = byteCount <= 0 ? 1 : uint64_t(1) << (8 * byteCount);
    if (value >= limit) return std::nullopt;
  }
  return value;
}

std::optional<ByteUnit> byteUnitFromRawValue(int64_t raw) {
  switch (raw) {
    case 1:
    case 2:
    case 4:
    case 8: return ByteUnit(raw);
    default: return std::nullopt;
  }
}

std::string_view toString(ByteEndianness endianness) { return endianness == ByteEndianness::big ? "big" : "little"; }

template <>
std::optional<ByteEndianness> fromString<ByteEndianness>(std::string_view raw) {
  if (raw == "little") return ByteEndianness::little;
  if (raw == "big") return ByteEndianness::big;
  return std::nullopt;
}

uint64_t compose(ByteEndianness order, std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  if (order == ByteEndianness::little) {
    // Stops at eight bytes, since a larger shift is undefined. Bytes 12 34 give 0x3412 here and
    // 0x1234 in big-endian order, where the last eight bytes of a longer input remain.
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) value |= uint64_t(bytes[i]) << (8 * i);
  } else {
    for (uint8_t b : bytes) value = (value << 8) | b;
  }
  return value;
}

std::vector<uint8_t> decompose(ByteEndianness order, uint64_t value, int64_t byteCount) {
  const size_t n = size_t(std::max<int64_t>(byteCount, 0));
  std::vector<uint8_t> bytes(n, 0);
  for (size_t k = 0; k < n && k < 8; ++k) {
    // Writes from the lowest byte up: 0x1234 in two bytes is 34 12 in little-endian order and 12
    // 34 in big-endian. Higher bytes that do not fit are dropped, and places beyond eight stay
    // zero.
    bytes[order == ByteEndianness::little ? k : n - 1 - k] = uint8_t(value >> (8 * k));
  }
  return bytes;
}

}  // namespace quarn
