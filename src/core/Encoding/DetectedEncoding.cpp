/*
 * Answers, for an encoding, its name, its code unit width and the bytes of its line feed and
 * byte-order mark. The answers point into constant data, so the returned views stay valid after
 * the DetectedEncoding is gone.
 */
#include "Encoding/DetectedEncoding.h"

namespace quarn {

namespace {
constexpr uint8_t kLF8[] = {0x0A};
constexpr uint8_t kLF16LE[] = {0x0A, 0x00};
constexpr uint8_t kLF16BE[] = {0x00, 0x0A};
constexpr uint8_t kLF32LE[] = {0x0A, 0x00, 0x00, 0x00};
constexpr uint8_t kLF32BE[] = {0x00, 0x00, 0x00, 0x0A};

constexpr uint8_t kBOM8[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kBOM16LE[] = {0xFF, 0xFE};
constexpr uint8_t kBOM16BE[] = {0xFE, 0xFF};
// Begins with the two bytes of the UTF-16 LE mark, so a comparison of marks has to try this one
// first.
constexpr uint8_t kBOM32LE[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr uint8_t kBOM32BE[] = {0x00, 0x00, 0xFE, 0xFF};
}  // namespace

std::string_view DetectedEncoding::displayName() const {
  switch (kind_) {
    case Kind::utf16: return bigEndian_ ? "UTF-16 BE" : "UTF-16 LE";
    case Kind::utf32: return bigEndian_ ? "UTF-32 BE" : "UTF-32 LE";
    case Kind::utf8: return "UTF-8";
    case Kind::latin1: return "Latin-1";
    case Kind::windows1252: return "Windows-1252";
  }
  // Reached only if kind_ holds no declared Kind, since each case above returns.
  return "UTF-8";
}

int64_t DetectedEncoding::codeUnitWidth() const {
  switch (kind_) {
    case Kind::utf16: return 2;
    case Kind::utf32: return 4;
    default: return 1;
  }
}

// The unit is codeUnitWidth() bytes long; EncodingAwareLineIndex relies on that when it compares
// stride bytes with it.
std::span<const uint8_t> DetectedEncoding::lineFeedUnit() const {
  switch (kind_) {
    case Kind::utf16: return bigEndian_ ? std::span<const uint8_t>(kLF16BE) : std::span<const uint8_t>(kLF16LE);
    case Kind::utf32: return bigEndian_ ? std::span<const uint8_t>(kLF32BE) : std::span<const uint8_t>(kLF32LE);
    default: return kLF8;
  }
}

std::span<const uint8_t> DetectedEncoding::byteOrderMark() const {
  switch (kind_) {
    case Kind::utf16: return bigEndian_ ? std::span<const uint8_t>(kBOM16BE) : std::span<const uint8_t>(kBOM16LE);
    case Kind::utf32: return bigEndian_ ? std::span<const uint8_t>(kBOM32BE) : std::span<const uint8_t>(kBOM32LE);
    case Kind::utf8: return kBOM8;
    default: return {};
  }
}

}  // namespace quarn
