#pragma once
// The indentation outline of plain text: a line indented by a whole number of units is a header of
// that level, a line indented half a unit deeper than a header is body text of it. Only spaces
// count as indentation; a tab ends it like any other character.
#include <cstdint>
#include <string>
#include <string_view>

#include "Model/TextBuffer.h"

namespace quarn::OutlineModel {

struct LineKind {
  enum class Kind { header, body, other };
  Kind kind = Kind::other;
  int64_t level = 0;         // header: from 0
  int64_t headerIndent = 0;  // body: the spaces of the header it belongs to

  static LineKind header(int64_t level) { return {Kind::header, level, 0}; }
  static LineKind body(int64_t headerIndent) { return {Kind::body, 0, headerIndent}; }
  static LineKind other() { return {}; }
  friend bool operator==(const LineKind&, const LineKind&) = default;
};

// The number of leading U+0020 characters.
int64_t leadingSpaces(std::string_view line);
// With step = max(unit, 2): multiples of step are headers, step / 2 past a multiple is body text.
LineKind classify(int64_t leadingSpaces, int64_t unit);

// The bullets drawn for header levels when the caller names none.
inline constexpr std::string_view kDefaultGlyphs = "\u25B8\u2022\u25E6\u2023\u00B7";

// The bullet of a header level: the glyph characters (grapheme clusters, kDefaultGlyphs when empty)
// taken in turn, each written twice on every other cycle through them (level 7 of the default set
// is "◦◦"). Negative levels count as 0.
std::string glyph(int64_t forLevel, std::string_view glyphs);

// A closed range of line numbers.
struct LineExtent {
  int64_t first = 0;
  int64_t last = 0;
  friend bool operator==(const LineExtent&, const LineExtent&) = default;
};

// The header line through the last following non-blank line indented deeper than it; blank lines
// (empty or all spaces) neither end nor extend it. Just the line itself when it is outside the
// document or not a header; an empty line is a header at indent 0.
LineExtent subtreeLineExtent(int64_t ofHeaderLine, const TextBuffer& buffer, int64_t unit);

}  // namespace quarn::OutlineModel
