/*
 * Derives outline structure from leading spaces alone. The count is classified as header, body or
 * neither; the subtree search uses that only to accept its starting line, then compares raw
 * indents to find the end.
 */
#include "Outline/OutlineModel.h"

#include <algorithm>
#include <vector>

#include "Encoding/UnicodeCharacters.h"

namespace quarn::OutlineModel {

int64_t leadingSpaces(std::string_view line) {
  int64_t count = 0;
  while (size_t(count) < line.size() && line[size_t(count)] == ' ') ++count;
  return count;
}

LineKind classify(int64_t spaces, int64_t unit) {
  if (spaces < 0) return LineKind::other();
  // The floor of 2 avoids division by zero and keeps step / 2 at least 1, so header and body
  // remainders never coincide.
  const int64_t step = std::max<int64_t>(unit, 2);
  const int64_t remainder = spaces % step;
  if (remainder == 0) return LineKind::header(spaces / step);
  // With unit 4, 6 spaces leave remainder 2: body text of the header at 4.
  if (remainder == step / 2) return LineKind::body(spaces - remainder);
  return LineKind::other();
}

std::string glyph(int64_t level, std::string_view glyphs) {
  // Must precede the modulo below, which an empty set would turn into division by zero.
  if (glyphs.empty()) glyphs = kDefaultGlyphs;
  const std::vector<size_t> ends = UnicodeCharacters::ends(glyphs);
  const int64_t count = int64_t(ends.size());
  const int64_t l = std::max<int64_t>(level, 0);
  const size_t index = size_t(l % count);
  const size_t start = index == 0 ? 0 : ends[index - 1];
  std::string one(glyphs.substr(start, ends[index] - start));
  return (l / count) % 2 == 0 ? one : one + one;
}

namespace {

bool isBlank(std::string_view line) { return leadingSpaces(line) == int64_t(line.size()); }

}  // namespace

LineExtent subtreeLineExtent(int64_t line, const TextBuffer& buffer, int64_t unit) {
  const LineExtent alone{line, line};
  const int64_t count = buffer.lineCount();
  if (line < 0 || line >= count) return alone;
  const std::string header = buffer.lineText(line);
  // An empty line is a header at indent 0: Tab on it takes the deeper lines below along.
  const int64_t indent = leadingSpaces(header);
  if (classify(indent, unit).kind != LineKind::Kind::header) return alone;
  int64_t last = line;
  for (int64_t next = line + 1; next < count; ++next) {
    const std::string text = buffer.lineText(next);
    // Tested before the indent, since an empty line counts 0 spaces and would end the subtree.
    if (isBlank(text)) continue;
    if (leadingSpaces(text) <= indent) break;
    last = next;
  }
  return {line, last};
}

}  // namespace quarn::OutlineModel
