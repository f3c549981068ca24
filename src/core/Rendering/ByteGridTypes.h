#pragma once
// The vocabulary of the byte grid: the number base units are written in, the unit size, and the
// byte order inside a unit. Their raw values are what the settings store. Digit counts, the reading
// of a typed unit and the packing of a unit's bytes are defined here and nowhere else.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Model/RawValue.h"

namespace quarn {

enum class ByteRadix { hexadecimal, decimal, octal, binary };
// "hexadecimal", "decimal", "octal", "binary".
std::string_view toString(ByteRadix radix);
template <>
std::optional<ByteRadix> fromString<ByteRadix>(std::string_view raw);
// 16, 10, 8 or 2.
int base(ByteRadix radix);
// How many digits the largest value of `unitBytes` bytes has in the radix (2 a byte in
// hexadecimal, 8 in binary; for a 3-byte partial unit 6, 8, 8 and 24).
int64_t digits(ByteRadix radix, int64_t unitBytes);
// A typed unit read as a number in the radix: digits of the radix only (hexadecimal letters in
// either case), an optional leading "+", a leading "-" only before zeros. Nothing for anything
// else, for a value above 2^64 − 1, or for one that does not fit in `byteCount` bytes.
std::optional<uint64_t> parseUnit(ByteRadix radix, std::string_view text, int64_t byteCount);

// The raw value is the size in bytes.
enum class ByteUnit : int64_t { byte = 1, word = 2, dword = 4, qword = 8 };
constexpr int64_t rawValue(ByteUnit unit) { return int64_t(unit); }
std::optional<ByteUnit> byteUnitFromRawValue(int64_t raw);

enum class ByteEndianness { little, big };
// "little", "big".
std::string_view toString(ByteEndianness endianness);
template <>
std::optional<ByteEndianness> fromString<ByteEndianness>(std::string_view raw);

// The value the bytes of one unit (or of a shorter last unit) encode; 0 for none. Of more than
// eight bytes only the first eight (little) or the last eight (big) count.
uint64_t compose(ByteEndianness order, std::span<const uint8_t> bytes);
// `byteCount` bytes holding the value's low bytes in the byte order.
std::vector<uint8_t> decompose(ByteEndianness order, uint64_t value, int64_t byteCount);

}  // namespace quarn
