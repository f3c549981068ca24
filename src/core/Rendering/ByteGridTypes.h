#pragma once
// The vocabulary of the byte grid: the number base units are written in, the unit size, and the
// byte order inside a unit. Their raw values are what the settings store.
#include <cstdint>
#include <optional>
#include <string_view>

#include "Model/RawValue.h"

namespace quarn {

enum class ByteRadix { hexadecimal, decimal, octal, binary };
// "hexadecimal", "decimal", "octal", "binary".
std::string_view toString(ByteRadix radix);
template <>
std::optional<ByteRadix> fromString<ByteRadix>(std::string_view raw);

// The raw value is the size in bytes.
enum class ByteUnit : int64_t { byte = 1, word = 2, dword = 4, qword = 8 };
constexpr int64_t rawValue(ByteUnit unit) { return int64_t(unit); }
std::optional<ByteUnit> byteUnitFromRawValue(int64_t raw);

enum class ByteEndianness { little, big };
// "little", "big".
std::string_view toString(ByteEndianness endianness);
template <>
std::optional<ByteEndianness> fromString<ByteEndianness>(std::string_view raw);

}  // namespace quarn
