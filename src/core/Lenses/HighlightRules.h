#pragma once
// The regular expressions that colour the rows of the log lens: log levels and a leading
// timestamp. Patterns are ICU regular expressions matched over the UTF-16 of one row at a time, so
// "^" anchors at the row's start and the ranges answered are in UTF-16 units, as text layout
// format ranges are.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "Decorations/DecorationColor.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace quarn {

class HighlightRules {
 public:
  struct Rule {
    std::shared_ptr<const icu::RegexPattern> regex;
    DecorationColor color;
  };
  // A match: `length` UTF-16 units from `location`.
  struct ColorRange {
    int location = 0;
    int length = 0;
    DecorationColor color;
    friend bool operator==(const ColorRange&, const ColorRange&) = default;
  };

  // Errors, warnings, information and a leading timestamp, each case-insensitive, in this order.
  static HighlightRules defaults();
  // The rules of the patterns that compile, case-insensitively; the others are left out.
  static HighlightRules compiled(const std::vector<std::pair<std::string, DecorationColor>>& patterns);

  const std::vector<Rule>& rules() const { return rules_; }

  // Every match of every rule in the text, by rule and then by position. A later range overrides
  // an earlier one where they overlap.
  std::vector<ColorRange> colorRanges(std::u16string_view text) const;
  // The same for UTF-8 text (malformed sequences become U+FFFD first).
  std::vector<ColorRange> colorRanges(std::string_view utf8) const;

 private:
  std::vector<Rule> rules_;
};

}  // namespace quarn
