/*
 * Compiles patterns into ICU regular expressions and runs them over row text, answering coloured
 * ranges in UTF-16 units or in bytes. For a slice of a long row, sliceColorRanges reads a window
 * around it, cuts the window at character starts and hands it to colorByteRanges with a character
 * of context on either side. That decodes the bytes to UTF-16 beside a table of byte offsets,
 * through which ICU's unit positions become byte positions again. Copies of the rules share the
 * compiled patterns, while each call makes its own matchers.
 */
#include "Lenses/HighlightRules.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "Encoding/UTF8Decoding.h"

namespace quarn {

HighlightRules HighlightRules::compiled(const std::vector<std::pair<std::string, DecorationColor>>& patterns) {
  HighlightRules rules;
  for (const auto& [pattern, color] : patterns) {
    // Fresh for each pattern: ICU calls do nothing when handed a failed status, so one bad pattern
    // would otherwise take the later ones with it.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::shared_ptr<const icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status) || !regex) continue;
    rules.rules_.push_back({std::move(regex), color});
  }
  return rules;
}

HighlightRules HighlightRules::defaults() {
  using Kind = DecorationColor::Kind;
  // Compiled on the first call only; the copies returned share the same patterns.
  static const HighlightRules rules = compiled({
      {R"(\b(ERROR|FATAL|FAIL|EXCEPTION)\b)", DecorationColor::of(Kind::error)},
      {R"(\b(WARN|WARNING)\b)", DecorationColor::of(Kind::warning)},
      {R"(\b(INFO|DEBUG|TRACE)\b)", DecorationColor::of(Kind::info)},
      {R"(^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})?)", DecorationColor::of(Kind::subtle)},
  });
  return rules;
}

std::vector<HighlightRules::ColorRange> HighlightRules::colorRanges(std::u16string_view text) const {
  std::vector<ColorRange> ranges;
  // Read-only alias: no copy of the row.
  icu::UnicodeString subject(false, text.data(), int32_t(text.size()));
  for (const Rule& rule : rules_) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the subject without copying it, so the subject must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) continue;
    while (matcher->find(status) && U_SUCCESS(status)) {
      int32_t start = matcher->start(status);
      int32_t end = matcher->end(status);
      if (U_FAILURE(status)) break;
      // A pattern that can match nothing, such as "a*", yields empty matches, which colour
      // nothing.
      if (end > start) ranges.push_back({start, end - start, rule.color});
    }
  }
  return ranges;
}

namespace {

// UTF-16 of UTF-8 text, each malformed sequence one U+FFFD, with the byte offset of every unit
// (and one past the last).
struct UnitsOfBytes {
  std::u16string units;
  std::vector<int64_t> byteOf;
};

// For "a😀b" the units are a, two surrogates and b, and byteOf is {0, 1, 1, 5, 6}.
UnitsOfBytes decodeWithOffsets(std::string_view utf8) {
  UnitsOfBytes out;
  out.units.reserve(utf8.size());
  out.byteOf.reserve(utf8.size() + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t at = 0;
  while (at < utf8.size()) {
    size_t subpart = 1;
    const size_t length = utf8SequenceLength(std::span<const uint8_t>(bytes + at, utf8.size() - at), &subpart);
    char32_t scalar = 0xFFFD;
    // At least one byte is taken, so malformed input cannot stall the loop.
    size_t taken = std::max<size_t>(subpart, 1);
    if (length == 1) {
      scalar = bytes[at];
      taken = 1;
    } else if (length > 1) {
      // The mask keeps the lead byte's payload bits. For E2 82 AC the length is 3 and the mask
      // 0x0F, so the scalar goes 0x2, 0x82, 0x20AC.
      scalar = bytes[at] & (0xFF >> (length + 1));
      for (size_t i = 1; i < length; ++i) scalar = (scalar << 6) | (bytes[at + i] & 0x3F);
      taken = length;
    }
    if (scalar > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00. Both units carry the offset of
      // the character's first byte.
      out.units.push_back(char16_t(0xD800 + ((scalar - 0x10000) >> 10)));
      out.byteOf.push_back(int64_t(at));
      out.units.push_back(char16_t(0xDC00 + ((scalar - 0x10000) & 0x3FF)));
    } else {
      out.units.push_back(char16_t(scalar));
    }
    out.byteOf.push_back(int64_t(at));
    at += taken;
  }
  // Lets a match that ends with the text look up its end offset.
  out.byteOf.push_back(int64_t(utf8.size()));
  return out;
}

// The character start at or after `at` in the bytes.
size_t characterStart(std::span<const uint8_t> bytes, size_t at) {
  while (at < bytes.size() && (bytes[at] & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

std::vector<HighlightRules::ByteColorRange> HighlightRules::colorByteRanges(std::string_view utf8, size_t contextBefore,
                                                                            size_t contextAfter) const {
  std::vector<ByteColorRange> ranges;
  contextBefore = std::min(contextBefore, utf8.size());
  // Capped by what the leading context leaves, so the two cannot overlap and endUnit cannot fall
  // before firstUnit.
  contextAfter = std::min(contextAfter, utf8.size() - contextBefore);
  const UnitsOfBytes text = decodeWithOffsets(utf8);
  // The first unit at or after a byte: an offset inside a character goes to the next character,
  // and a surrogate pair is entered at its first half.
  auto unitAt = [&](size_t byte) {
    return int32_t(std::lower_bound(text.byteOf.begin(), text.byteOf.end(), int64_t(byte)) - text.byteOf.begin());
  };
  const int32_t firstUnit = unitAt(contextBefore);
  const int32_t endUnit = unitAt(utf8.size() - contextAfter);
  icu::UnicodeString subject(false, text.units.data(), int32_t(text.units.size()));
  for (const Rule& rule : rules_) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) continue;
    if (firstUnit > 0 || endUnit < subject.length()) {
      // Look-arounds see the context; "^" and "$" keep to the real ends, which lie outside the
      // region.
      matcher->region(firstUnit, endUnit, status);
      matcher->useTransparentBounds(true);
      matcher->useAnchoringBounds(false);
    }
    // The status is tested before the first find as well, since setting the region may have
    // failed.
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
      const int32_t start = matcher->start(status);
      const int32_t end = matcher->end(status);
      if (U_FAILURE(status)) break;
      if (end > start) ranges.push_back({{text.byteOf[size_t(start)], text.byteOf[size_t(end)]}, rule.color});
    }
  }
  return ranges;
}

std::vector<HighlightRules::ByteColorRange> HighlightRules::sliceColorRanges(const RowReader& read, int64_t rowLength,
                                                                             ByteRange slice) const {
  slice = {std::clamp<int64_t>(slice.lower, 0, rowLength), std::clamp<int64_t>(slice.upper, 0, rowLength)};
  if (slice.isEmpty() || rules_.empty()) return {};
  // The window, read in one piece with up to one character (at most four bytes) on either side
  // for the look-arounds.
  const int64_t windowStart = std::max<int64_t>(slice.lower - kSliceMargin, 0);
  const int64_t windowEnd = std::min(slice.upper + kSliceMargin, rowLength);
  // In a row of 10,000 bytes, the slice [5000, 6000) has the window [3976, 7024) and the read
  // [3972, 7028).
  const int64_t readStart = std::max<int64_t>(windowStart - 4, 0);
  const int64_t readEnd = std::min<int64_t>(windowEnd + 4, rowLength);
  const Bytes bytes = read({readStart, readEnd});
  if (bytes.empty()) return {};
  const std::span<const uint8_t> all(bytes);
  // The window starts and ends on characters; the context is the character on either side.
  const size_t start = characterStart(all, size_t(windowStart - readStart));
  const size_t end = std::max(characterStart(all, size_t(windowEnd - readStart)), start);
  size_t from = start;
  // Steps back over continuation bytes to the lead byte, four bytes at most. With start at 0 there
  // is no context, so "^" can still match at the row's start.
  while (from > 0) {
    --from;
    if ((all[from] & 0xC0) != 0x80 || start - from >= 4) break;
  }
  // Takes in the one character that begins at end. When the bytes stop at end there is no context
  // after, and "$" can match there.
  const size_t to = end < all.size() ? std::min(characterStart(all, end + 1), all.size()) : end;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + from, to - from);
  std::vector<ByteColorRange> ranges;
  const int64_t base = readStart + int64_t(from);
  for (ByteColorRange match : colorByteRanges(text, start - from, to - end)) {
    // Adding base turns offsets in the text into offsets in the row. With a slice from 5000, a
    // match at [4990, 5010) is cut to [5000, 5010), and one at [4990, 5000) becomes empty and is
    // dropped.
    match.range = {std::max(match.range.lower + base, slice.lower), std::min(match.range.upper + base, slice.upper)};
    if (!match.range.isEmpty()) ranges.push_back(match);
  }
  return ranges;
}

std::vector<HighlightRules::ColorRange> HighlightRules::colorRanges(std::string_view utf8) const {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  // The view borrows the buffer of text, which lives until the call returns; the ranges count
  // UTF-16 units, not bytes of the input.
  return colorRanges(std::u16string_view(text.getBuffer(), size_t(text.length())));
}

}  // namespace quarn
