#include "Lenses/HighlightRules.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quarn {

HighlightRules HighlightRules::compiled(const std::vector<std::pair<std::string, DecorationColor>>& patterns) {
  HighlightRules rules;
  for (const auto& [pattern, color] : patterns) {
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
    std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) continue;
    while (matcher->find(status) && U_SUCCESS(status)) {
      int32_t start = matcher->start(status);
      int32_t end = matcher->end(status);
      if (U_FAILURE(status)) break;
      if (end > start) ranges.push_back({start, end - start, rule.color});
    }
  }
  return ranges;
}

std::vector<HighlightRules::ColorRange> HighlightRules::colorRanges(std::string_view utf8) const {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  return colorRanges(std::u16string_view(text.getBuffer(), size_t(text.length())));
}

}  // namespace quarn
