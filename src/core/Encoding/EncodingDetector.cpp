#include "Encoding/EncodingDetector.h"

#include <algorithm>
#include <optional>

#include "Encoding/UTF8Scanner.h"

namespace quarn::EncodingDetector {

namespace {

// The UTF-32 little-endian mark comes before the UTF-16 one, whose two bytes it starts with.
std::optional<Result> byteOrderMark(std::span<const uint8_t> sample) {
  static const DetectedEncoding kOrder[] = {DetectedEncoding::utf8(), DetectedEncoding::utf32(false),
                                            DetectedEncoding::utf32(true), DetectedEncoding::utf16(false),
                                            DetectedEncoding::utf16(true)};
  for (const DetectedEncoding& encoding : kOrder) {
    auto mark = encoding.byteOrderMark();
    if (sample.size() >= mark.size() && std::equal(mark.begin(), mark.end(), sample.begin())) {
      return Result{encoding, int64_t(mark.size())};
    }
  }
  return std::nullopt;
}

// Text in UTF-16 has a zero byte in most code units, on the high-order side: odd positions for
// little endian, even ones for big endian.
std::optional<DetectedEncoding> bomlessUTF16(std::span<const uint8_t> sample) {
  const size_t n = sample.size();
  if (n < 8) return std::nullopt;
  size_t even = 0, odd = 0;
  for (size_t i = 0; i + 1 < n; i += 2) {
    even += sample[i] == 0;
    odd += sample[i + 1] == 0;
  }
  if (n % 2) even += sample[n - 1] == 0;
  size_t zeros = even + odd;
  if (zeros < (3 * n) / 8) return std::nullopt;
  if (even < odd && 10 * odd >= 9 * zeros) return DetectedEncoding::utf16(false);
  if (even > odd && 10 * even >= 9 * zeros) return DetectedEncoding::utf16(true);
  return std::nullopt;
}

}  // namespace

Result detect(std::span<const uint8_t> sample) {
  if (auto marked = byteOrderMark(sample)) return *marked;
  if (auto utf16 = bomlessUTF16(sample)) return Result{*utf16, 0};
  if (UTF8Scanner::malformedSequenceCount(sample) > 0) return Result{DetectedEncoding::windows1252(), 0};
  return Result{DetectedEncoding::utf8(), 0};
}

}  // namespace quarn::EncodingDetector
