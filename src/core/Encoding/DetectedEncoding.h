#pragma once
// The text encodings the editor knows. Everything is UTF-8 unless detection or the user says
// otherwise; the other six are shown through the decoded-text lens.
#include <cstdint>
#include <span>
#include <string_view>

namespace quarn {

class DetectedEncoding {
 public:
  // In declaration order.
  enum class Kind : uint8_t { utf16, utf32, utf8, latin1, windows1252 };

  constexpr DetectedEncoding() = default;
  static constexpr DetectedEncoding utf16(bool bigEndian) { return {Kind::utf16, bigEndian}; }
  static constexpr DetectedEncoding utf32(bool bigEndian) { return {Kind::utf32, bigEndian}; }
  static constexpr DetectedEncoding utf8() { return {Kind::utf8, false}; }
  static constexpr DetectedEncoding latin1() { return {Kind::latin1, false}; }
  static constexpr DetectedEncoding windows1252() { return {Kind::windows1252, false}; }

  constexpr Kind kind() const { return kind_; }
  // Meaningful for UTF-16 and UTF-32 only; false for the others.
  constexpr bool bigEndian() const { return bigEndian_; }
  constexpr bool isUTF16OrUTF32() const { return kind_ == Kind::utf16 || kind_ == Kind::utf32; }

  // "UTF-8", "UTF-16 LE", "UTF-16 BE", "UTF-32 LE", "UTF-32 BE", "Latin-1", "Windows-1252".
  std::string_view displayName() const;
  // Bytes per code unit: 2 for UTF-16, 4 for UTF-32, 1 otherwise.
  int64_t codeUnitWidth() const;
  // A line feed as one code unit (0A, 0A 00, 00 0A, 0A 00 00 00, 00 00 00 0A).
  std::span<const uint8_t> lineFeedUnit() const;
  // The byte-order mark of the encoding; empty for Latin-1 and Windows-1252.
  std::span<const uint8_t> byteOrderMark() const;

  friend constexpr bool operator==(const DetectedEncoding&, const DetectedEncoding&) = default;

 private:
  constexpr DetectedEncoding(Kind kind, bool bigEndian) : kind_(kind), bigEndian_(bigEndian) {}

  Kind kind_ = Kind::utf8;
  bool bigEndian_ = false;
};

}  // namespace quarn
