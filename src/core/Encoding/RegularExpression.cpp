#include "Encoding/RegularExpression.h"

#include <unicode/uregex.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <limits>

namespace quarn {

RegexSubject::RegexSubject(std::string_view utf8) {
  // The matcher takes 32-bit lengths; callers hand in windows far below that.
  const int32_t length = int32_t(std::min<size_t>(utf8.size(), size_t(std::numeric_limits<int32_t>::max() / 2)));
  utf16_.reserve(size_t(length));
  utf8Offsets_.reserve(size_t(length) + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (U16_LENGTH(c) == 1) {
      utf16_.push_back(char16_t(c));
      utf8Offsets_.push_back(start);
    } else {
      utf16_.push_back(char16_t(U16_LEAD(c)));
      utf16_.push_back(char16_t(U16_TRAIL(c)));
      utf8Offsets_.push_back(start);
      utf8Offsets_.push_back(-1);
    }
  }
  utf8Offsets_.push_back(length);
}

std::optional<int64_t> RegexSubject::utf8Offset(int64_t utf16Index) const {
  if (utf16Index < 0 || utf16Index >= int64_t(utf8Offsets_.size())) return std::nullopt;
  const int32_t offset = utf8Offsets_[size_t(utf16Index)];
  if (offset < 0) return std::nullopt;
  return offset;
}

void RegularExpression::Close::operator()(URegularExpression* regex) const { uregex_close(regex); }

RegularExpression::~RegularExpression() = default;

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, bool caseInsensitive) {
  if (pattern.size() > size_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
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
  URegularExpression* regex = regex_.get();
  UErrorCode status = U_ZERO_ERROR;
  // Setting the text resets the matcher, and with it the time counted so far.
  uregex_setText(regex, reinterpret_cast<const UChar*>(subject.utf16().data()), int32_t(subject.utf16().size()),
                 &status);
  uregex_setTimeLimit(regex, limits.time, &status);
  uregex_setStackLimit(regex, limits.stackBytes, &status);
  if (U_FAILURE(status)) return std::nullopt;

  std::vector<ByteRange> found;
  while (uregex_findNext(regex, &status)) {
    const int32_t start = uregex_start(regex, 0, &status);
    const int32_t end = uregex_end(regex, 0, &status);
    if (U_FAILURE(status)) break;
    auto lower = subject.utf8Offset(start);
    auto upper = subject.utf8Offset(end);
    if (lower && upper) found.push_back({*lower, *upper});
  }
  // The matcher holds on to the text; let it go before the subject does.
  UErrorCode cleared = U_ZERO_ERROR;
  uregex_setText(regex, u"", 0, &cleared);
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

}  // namespace quarn
