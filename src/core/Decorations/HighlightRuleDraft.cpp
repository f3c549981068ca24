/*
 * Holds the logic behind the rule editor. A draft's pattern is trimmed by candidate(), compiled
 * and counted over a RuleSample by status(), and rule() hands out a DecorationRule only when that
 * status allows it. The free functions work on the pattern text itself, escaping it or inserting a
 * token at the selection.
 */
#include "Decorations/HighlightRuleDraft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Model/DocumentByteReader.h"

namespace quarn {

// The cut is made by bytes, so it can fall inside a multi-byte character.
RuleSample::RuleSample(std::string_view text) : subject_(text.substr(0, size_t(kBytes))) {}

RuleSample RuleSample::read(DocumentByteReader& reader) {
  std::vector<uint8_t> bytes(size_t(std::clamp<int64_t>(reader.byteCount(), 0, kBytes)));
  // A failed or short read leaves a smaller sample, so the unread tail of the zeroed buffer is
  // never matched.
  const int64_t got = std::clamp<int64_t>(reader.read(0, bytes), 0, int64_t(bytes.size()));
  return RuleSample(std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(got)));
}

std::string RuleStatus::text() const {
  switch (kind) {
    case Kind::empty: return "Enter a regular expression.";
    case Kind::invalid: return "\u26A0\uFE0E Not a valid regular expression";
    case Kind::tooSlow: return "\u26A0\uFE0E This expression takes too long";
    case Kind::counted:
      if (count == 1) return "1 match in this document";
      return std::to_string(count) + " matches in this document";
  }
  return {};
}

RuleStatus::Tone RuleStatus::tone() const {
  if (patternIsWrong()) return Tone::red;
  // No matches gives the neutral tone, yet canAdd() still accepts such a rule.
  return kind == Kind::counted && count > 0 ? Tone::green : Tone::secondary;
}

const std::array<HighlightRuleDraft::Token, 11>& HighlightRuleDraft::tokens() {
  // The third value is the caret's distance from the end: 1 leaves it between the brackets of
  // "[]".
  static const std::array<Token, 11> tokens = {{
      {"\\d", "\\d", 0, "Insert \\d \u2014 any digit 0-9"},
      {"\\w", "\\w", 0, "Insert \\w \u2014 any letter, digit or underscore"},
      {"\\s", "\\s", 0, "Insert \\s \u2014 any whitespace character"},
      {"\\b", "\\b", 0, "Insert \\b \u2014 a word boundary (matches between a word and a non-word)"},
      {".", ".", 0, "Insert . \u2014 any single character"},
      {"[ ]", "[]", 1, "Insert a character class \u2014 matches any one character you list inside"},
      {"( )", "()", 1, "Insert a group \u2014 treat everything inside as one unit"},
      {"+", "+", 0, "Insert + \u2014 repeat the previous item one or more times"},
      {"*", "*", 0, "Insert * \u2014 repeat the previous item zero or more times"},
      {"?", "?", 0, "Insert ? \u2014 make the previous item optional"},
      {"|", "|", 0, "Insert | \u2014 match what's on the left OR on the right"},
  }};
  return tokens;
}

const std::array<HighlightRuleDraft::Preset, 7>& HighlightRuleDraft::presets() {
  static const std::array<Preset, 7> presets = {{
      {"Whole word", "\\b\\w+\\b"},
      {"Number", "\\b\\d+(\\.\\d+)?\\b"},
      {"URL", "https?://[^\\s]+"},
      {"IPv4 address", "\\b\\d{1,3}(\\.\\d{1,3}){3}\\b"},
      {"TODO / FIXME", "\\b(TODO|FIXME|XXX|HACK)\\b"},
      {"Hex color", "#[0-9a-fA-F]{6}\\b"},
      {"Email", "[\\w.+-]+@[\\w-]+\\.[\\w.-]+"},
  }};
  return presets;
}

std::string HighlightRuleDraft::candidate() const {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t start = 0;
  size_t end = pattern.size();
  while (start < end && blank(pattern[start])) ++start;
  while (end > start && blank(pattern[end - 1])) --end;
  // A pattern of blanks only moves start up to end and gives an empty string, which status()
  // reports as empty.
  return pattern.substr(start, end - start);
}

RuleStatus HighlightRuleDraft::status(const RuleSample& sample, RegexLimits limits) const {
  const std::string text = candidate();
  if (text.empty()) return {RuleStatus::Kind::empty};
  const auto regex = RegularExpression::compile(text, caseInsensitive);
  if (!regex) return {RuleStatus::Kind::invalid};
  // No result means the run was given up, which is different from an empty list: that one is
  // counted as 0 matches.
  const auto found = regex->matches(sample.subject(), limits);
  if (!found) return {RuleStatus::Kind::tooSlow};
  return {RuleStatus::Kind::counted, int64_t(found->size())};
}

std::optional<DecorationRule> HighlightRuleDraft::rule(const RuleSample& sample, RegexLimits limits) const {
  if (!status(sample, limits).canAdd()) return std::nullopt;
  // Stores the trimmed candidate rather than the raw field, so the rule uses the same expression
  // that was just counted.
  return DecorationRule{candidate(), colorHex, underline, caseInsensitive};
}

std::string HighlightRuleDraft::hex(std::optional<SRGBAColor> color) {
  if (!color) return std::string(kDefaultColorHex);
  const auto byte = [](double component) {
    // NaN and values outside 0 ... 1 (extended colours) still give two digits.
    if (!(component > 0)) return 0;
    // Rounds to the nearest step: 0.5 * 255 is 127.5, which becomes 128 and prints as 80.
    return int(std::lround(std::min(component, 1.0) * 255));
  };
  // Room for "#", six digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(color->red), byte(color->green), byte(color->blue));
  return text;
}

std::string escapedAsLiteral(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/";
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // Multi-byte UTF-8 characters pass through unchanged, as none of their bytes is ASCII. "a.b"
    // becomes "a\.b".
    if (kSpecial.find(c) != std::string_view::npos) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

TokenInsertion insertToken(std::u16string_view text, std::optional<FieldSelection> selection,
                           const HighlightRuleDraft::Token& token) {
  const auto length = int64_t(text.size());
  int64_t start = length;
  int64_t end = length;
  if (selection) {
    start = std::clamp<int64_t>(selection->start, 0, length);
    // Measured from the unclamped start: start -2 with length 4 covers units 0 to 2. The lower
    // bound keeps end from falling before start.
    end = std::clamp<int64_t>(selection->start + std::max<int64_t>(selection->length, 0), start, length);
  }
  // Widening unit by unit is enough because the token table inserts only ASCII.
  const std::u16string insert(token.insert.begin(), token.insert.end());
  TokenInsertion result;
  result.text.append(text.substr(0, size_t(start)));
  result.text.append(insert);
  result.text.append(text.substr(size_t(end)));
  // Inserting "[]" at 3 with caret 1 gives 3 + 2 - 1 = 4, between the brackets.
  result.caret = start + int64_t(insert.size()) - std::clamp<int64_t>(token.caret, 0, int64_t(insert.size()));
  return result;
}

}  // namespace quarn
