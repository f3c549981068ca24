/*
 * Converts between bytes, display columns and characters of a line, and cuts long lines down to
 * windows of bytes. The tab layout and the text style each sit in a per-thread cache that is
 * refilled when its key changes; the remaining functions work from their arguments alone.
 * wrappedQueryWindows sizes one window from the visible columns and applies it to the giant lines
 * through queryWindow.
 */
#include "Rendering/ColumnMetrics.h"

#include <algorithm>

#include "Encoding/UTF8Decoding.h"
#include "Encoding/UnicodeCharacters.h"
#include "UI/Theme.h"

namespace quarn::ColumnMetrics {

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

const WrapLayout& cachedColumnMath() { return columnMath(Theme::tabWidth()); }

// The reference points into the cache: a later call on the same thread with another tab width
// overwrites the layout behind it.
const WrapLayout& columnMath(int64_t tabWidth) {
  // Per thread, so that a stray call off the main thread cannot race the cache.
  thread_local int64_t cachedTabWidth = -1;
  thread_local WrapLayout cached;
  // Clamped before the comparison, so that 0 and 1 share one cache entry.
  tabWidth = std::max<int64_t>(tabWidth, 1);
  if (tabWidth != cachedTabWidth) {
    cachedTabWidth = tabWidth;
    cached = WrapLayout(1, tabWidth);
  }
  return cached;
}

const TabbedTextStyle& tabbedTextStyle() {
  thread_local double cachedTabbedKey = -1;
  thread_local TabbedTextStyle cached;
  const double charWidth = Theme::charWidth();
  const int64_t tabWidth = Theme::tabWidth();
  const double key = charWidth * double(tabWidth);
  if (key != cachedTabbedKey) {
    cachedTabbedKey = key;
    cached = {key, charWidth, std::max<int64_t>(tabWidth, 1)};
  }
  return cached;
}

int64_t displayColumns(std::span<const uint8_t> of, int64_t throughByte) {
  return cachedColumnMath().displayColumn(throughByte, of);
}

int64_t queryWindowSize(int64_t visibleColumns) {
  // Bounded so that the arithmetic cannot overflow for absurd widths.
  int64_t columns = std::clamp<int64_t>(visibleColumns, -16, int64_t(1) << 40);
  // 100 columns give 464 and are raised to 8192; 3000 columns give 12064.
  return std::max<int64_t>((columns + 16) * 4, 8192);
}

ByteRange queryWindow(ByteRange range, int64_t startColumn, int64_t windowSize) {
  if (range.count() <= windowSize) return range;
  int64_t column = std::clamp<int64_t>(startColumn, 0, range.count());
  // For a range from 0 to 100000, a window of 8192 and start column 50000, the window runs from
  // 47952 to 56144. Near the end of the range the first argument of min wins, which keeps the
  // window at full size.
  int64_t lower = std::min(range.upper - windowSize, std::max(range.lower + column - windowSize / 4, range.lower));
  return {lower, std::min(lower + windowSize, range.upper)};
}

std::vector<ByteRange> wrappedQueryWindows(std::span<const QueryLine> lines, int64_t startColumn,
                                           int64_t visibleColumns) {
  int64_t window = queryWindowSize(visibleColumns);
  std::vector<ByteRange> windows;
  windows.reserve(lines.size());
  for (const QueryLine& line : lines) {
    if (line.range.isEmpty()) continue;
    windows.push_back(line.isGiant ? queryWindow(line.range, startColumn, window) : line.range);
  }
  return windows;
}

int64_t charIndex(std::string_view in, int64_t byteOffset) {
  if (byteOffset < 1) return 0;
  std::string_view prefix = in.substr(0, size_t(std::min<int64_t>(byteOffset, int64_t(in.size()))));
  return int64_t(UnicodeCharacters::count(decodeUTF8Replacing(prefix)));
}

int64_t graphemeAligned(int64_t offset, std::span<const uint8_t> inLine) {
  int64_t n = int64_t(inLine.size());
  if (offset < 1 || offset >= n) return offset;
  // The window may begin or end inside a multi-byte character, so both ends move forward past
  // continuation bytes before the text is split into clusters.
  int64_t start = std::max<int64_t>(offset - kGraphemeWindow, 0);
  while (start < n && isContinuation(inLine[size_t(start)])) ++start;
  int64_t end = std::min<int64_t>(offset + kGraphemeWindow, n);
  while (end < n && isContinuation(inLine[size_t(end)])) ++end;
  if (start >= offset || offset >= end) return offset;
  std::string_view window(reinterpret_cast<const char*>(inLine.data()) + start, size_t(end - start));
  // The break rules see invalid bytes as replacement characters; boundaries stay byte positions.
  for (size_t characterEnd : UnicodeCharacters::ends(window)) {
    // Cluster ends count from the window's start, hence the added start. With "e" followed by a
    // two-byte combining accent, offset 1 moves to 3.
    if (start + int64_t(characterEnd) >= offset) return start + int64_t(characterEnd);
  }
  return offset;
}

}  // namespace quarn::ColumnMetrics
