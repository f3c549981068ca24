#pragma once
// Column arithmetic that every text-drawing and text-hitting part of the editor shares, so they
// measure a line the same way: display columns through one cached tab layout, the byte windows
// asked of highlighting for long lines, character indices and grapheme snapping. The cached layout
// follows the theme's tab width and is rebuilt only when that changes, so a call costs a
// comparison plus the walk. Main thread only.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Model/ByteRange.h"
#include "Rendering/WrapLayout.h"

namespace quarn::ColumnMetrics {

// Bytes that grapheme snapping looks at on either side of an offset.
inline constexpr int64_t kGraphemeWindow = 128;

// The tab-arithmetic layout (one column per screen) for the theme's tab width.
const WrapLayout& cachedColumnMath();
// The same for a given tab width (below 1 counts as 1); the cache follows the last width asked.
const WrapLayout& columnMath(int64_t tabWidth);

// How drawn strings place tabs: a stop every `tabStopDistance` points (charWidth × tabWidth) from
// where the string is drawn, no other stops; the same cells the column arithmetic counts.
struct TabbedTextStyle {
  double tabStopDistance = 0;
  double charWidth = 0;
  int64_t tabWidth = 1;
  friend bool operator==(const TabbedTextStyle&, const TabbedTextStyle&) = default;
};
// The style for the theme's character width and tab width, rebuilt only when their product
// changes.
const TabbedTextStyle& tabbedTextStyle();

// The display column at which byte `throughByte` of the line lies, tabs expanded from the line's
// start; 0 for an offset of 0 or less, the line's width for one at or past its end.
int64_t displayColumns(std::span<const uint8_t> of, int64_t throughByte);
inline int64_t displayColumns(std::string_view of, int64_t throughByte) {
  return displayColumns(byteSpan(of), throughByte);
}

// The size of the window asked of highlighting and decorations for a long line:
// max((visibleColumns + 16) × 4, 8,192) bytes.
int64_t queryWindowSize(int64_t visibleColumns);
// The window of a range longer than `windowSize`, starting a quarter window before the first
// visible column (taken as a byte offset) and pulled back inside the range; the range itself when
// it is no longer than the window.
ByteRange queryWindow(ByteRange range, int64_t startColumn, int64_t windowSize);

struct QueryLine {
  ByteRange range;
  bool isGiant = false;
};
// For each line in order: nothing for an empty range, the window of a giant range longer than the
// window, and any other range whole.
std::vector<ByteRange> wrappedQueryWindows(std::span<const QueryLine> lines, int64_t startColumn,
                                           int64_t visibleColumns);

// Characters (grapheme clusters) in the first `byteOffset` bytes, invalid bytes replaced.
int64_t charIndex(std::string_view in, int64_t byteOffset);

// The offset moved forward to the next grapheme-cluster boundary, judged from at most
// kGraphemeWindow bytes on either side, whatever the length of the line. Offsets at or outside
// the ends, and offsets on a boundary, come back unchanged.
int64_t graphemeAligned(int64_t offset, std::span<const uint8_t> inLine);

}  // namespace quarn::ColumnMetrics
