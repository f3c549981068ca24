/*
 * Runs ICU patterns over UTF-8 text and reports matches as byte ranges. A subject holds the text
 * as UTF-16 with its offset table; compiling sends the pattern through the same conversion. A run
 * hands the subject to the matcher, sets the limits, collects matches through the table and
 * finally detaches the text. One ICU status is carried through the whole run, so a failure at any
 * step discards everything found.
 */
#include "Encoding/RegularExpression.h"

#include <unicode/uregex.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace quarn {

RegexSubject::RegexSubject(std::string_view utf8) {
  // The matcher takes 32-bit lengths; callers hand in windows far below that.
  const int32_t length = int32_t(std::min<size_t>(utf8.size(), size_t(std::numeric_limits<int32_t>::max() / 2)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // Never more UTF-16 units than UTF-8 bytes.
  utf16_.resize(size_t(length));
  int32_t i = 0;
  while (i < length && bytes[i] < 0x80) {
    utf16_[size_t(i)] = char16_t(bytes[i]);
    ++i;
  }
  if (i == length) return;  // ASCII: every index is its own offset

  // The table is made only once a byte beyond ASCII turns up, so the ASCII prefix already copied
  // needs its entries filled in afterwards. For a, U+00E9 and U+1F600 (7 bytes, 4 units) the table
  // ends as 0, 1, 3, -1, 7.
  utf8Offsets_.resize(size_t(length) + 1);
  for (int32_t k = 0; k < i; ++k) utf8Offsets_[size_t(k)] = k;
  size_t out = size_t(i);
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past the whole sequence, or past the ill-formed part with a negative c.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (U16_LENGTH(c) == 1) {
      utf16_[out] = char16_t(c);
      utf8Offsets_[out++] = start;
    } else {
      utf16_[out] = char16_t(U16_LEAD(c));
      utf8Offsets_[out++] = start;
      utf16_[out] = char16_t(U16_TRAIL(c));
      utf8Offsets_[out++] = -1;
    }
  }
  utf16_.resize(out);
  utf8Offsets_[out] = length;
  utf8Offsets_.resize(out + 1);
}

std::optional<int64_t> RegexSubject::utf8Offset(int64_t utf16Index) const {
  // An index equal to the size is valid: it is the end of a match that reaches the end of the
  // text.
  if (utf16Index < 0 || utf16Index > int64_t(utf16_.size())) return std::nullopt;
  if (utf8Offsets_.empty()) return utf16Index;
  const int32_t offset = utf8Offsets_[size_t(utf16Index)];
  if (offset < 0) return std::nullopt;
  return offset;
}

int32_t RegexLimits::timeFor(int64_t units) const {
  // Begun blocks of 1,024 units count whole: with the default limits 1 unit gives 2 + 1 = 3 and
  // 1,025 units give 2 + 2 = 4. The result is kept at 1 or more because ICU takes a time limit of
  // 0 as no limit.
  const int64_t budget = int64_t(time) + int64_t(timePerKiB) * ((std::max<int64_t>(units, 0) + 1023) / 1024);
  return int32_t(std::clamp<int64_t>(budget, 1, std::numeric_limits<int32_t>::max()));
}

void RegularExpression::Close::operator()(URegularExpression* regex) const { uregex_close(regex); }

RegularExpression::~RegularExpression() = default;

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, bool caseInsensitive) {
  if (pattern.size() > size_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
  // Has to be a copy: utf16() returns a reference into a temporary that is gone after this
  // statement.
  const std::u16string utf16 = RegexSubject(pattern).utf16();
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  // The matcher keeps a copy of the pattern.
  URegularExpression* regex = uregex_open(reinterpret_cast<const UChar*>(utf16.data()), int32_t(utf16.size()),
                                          caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &where, &status);
  if (U_FAILURE(status)) {
    uregex_close(regex);
    return std::nullopt;
  }
  return RegularExpression(regex);
}

std::optional<std::vector<ByteRange>> RegularExpression::matches(const RegexSubject& subject, Limits limits) const {
  // No region list means the whole text; an empty list would search nothing and give an empty
  // result.
  return matches(subject, {}, limits);
}

std::optional<std::vector<ByteRange>> RegularExpression::matches(const RegexSubject& subject,
                                                                 std::optional<std::span<const UnitRange>> regions,
                                                                 Limits limits) const {
  URegularExpression* regex = regex_.get();
  UErrorCode status = U_ZERO_ERROR;
  // Setting the text (or a region) resets the matcher, and with it the time counted so far.
  const int64_t length = int64_t(subject.utf16().size());
  uregex_setText(regex, reinterpret_cast<const UChar*>(subject.utf16().data()), int32_t(length), &status);
  uregex_setStackLimit(regex, limits.stackBytes, &status);
  // Lets look-around see past a region's edges. Anchoring bounds keep ICU's default, so ^ and $
  // still match at those edges.
  uregex_useTransparentBounds(regex, true, &status);

  std::vector<ByteRange> found;
  auto run = [&] {
    // ICU calls do nothing once status holds a failure, so a limit reached here ends this loop and
    // the regions after it.
    while (U_SUCCESS(status) && uregex_findNext(regex, &status)) {
      const int32_t start = uregex_start(regex, 0, &status);
      const int32_t end = uregex_end(regex, 0, &status);
      if (U_FAILURE(status)) break;
      auto lower = subject.utf8Offset(start);
      auto upper = subject.utf8Offset(end);
      // A match with an edge inside a surrogate pair has no byte offset and is left out.
      if (lower && upper) found.push_back({*lower, *upper});
    }
  };
  if (!regions) {
    uregex_setTimeLimit(regex, limits.timeFor(length), &status);
    run();
  } else {
    for (const UnitRange& region : *regions) {
      if (U_FAILURE(status)) break;
      const int64_t lower = std::clamp<int64_t>(region.lower, 0, length);
      // Clamping against lower turns a reversed region into an empty one: 5 to 3 becomes 5 to 5.
      const int64_t upper = std::clamp<int64_t>(region.upper, lower, length);
      uregex_setRegion64(regex, lower, upper, &status);
      // Set for each region from its own length, as setting the region restarted the time count.
      uregex_setTimeLimit(regex, limits.timeFor(upper - lower), &status);
      run();
    }
  }
  // The matcher holds on to the text; let it go before the subject does.
  UErrorCode cleared = U_ZERO_ERROR;
  uregex_setText(regex, u"", 0, &cleared);
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

}  // namespace quarn
