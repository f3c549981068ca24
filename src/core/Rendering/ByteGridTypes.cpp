#include "Rendering/ByteGridTypes.h"

namespace quarn {

std::string_view toString(ByteRadix radix) {
  switch (radix) {
    case ByteRadix::hexadecimal: return "hexadecimal";
    case ByteRadix::decimal: return "decimal";
    case ByteRadix::octal: return "octal";
    case ByteRadix::binary: return "binary";
  }
  return "hexadecimal";
}

template <>
std::optional<ByteRadix> fromString<ByteRadix>(std::string_view raw) {
  for (ByteRadix radix : {ByteRadix::hexadecimal, ByteRadix::decimal, ByteRadix::octal, ByteRadix::binary}) {
    if (toString(radix) == raw) return radix;
  }
  return std::nullopt;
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

}  // namespace quarn
