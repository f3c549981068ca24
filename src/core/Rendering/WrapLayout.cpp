/*
 * Measures a line by walking its bytes from a character start while keeping a running column. The
 * walks alternate between two steps: a run of one-cell ASCII is skipped in bulk, then the one
 * character that stopped the run is decoded and measured. A tab's width depends on the column it
 * starts at, so a slice from the middle of a line needs its true start column to measure the same
 * as in the whole line. Wrapping instead restarts the column on each visual row. Nothing is cached
 * between calls.
 */
#include "Rendering/WrapLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Encoding/UTF8Decoding.h"
#include "Rendering/EditorGeometry.h"

namespace quarn {

namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  int64_t width;
};

// Combining marks, joiners and directional controls take no cell; East Asian wide letters and
// pictographs take two. Sorted and disjoint.
constexpr WidthRange kSpecialWidths[] = {
    {0x0300, 0x036F, 0},   {0x0591, 0x05BD, 0}, {0x05BF, 0x05BF, 0}, {0x05C1, 0x05C2, 0},   {0x05C4, 0x05C5, 0},
    {0x05C7, 0x05C7, 0},   {0x064B, 0x065F, 0}, {0x0670, 0x0670, 0}, {0x1100, 0x115F, 2},   {0x1DC0, 0x1DFF, 0},
    {0x200B, 0x200F, 0},   {0x202A, 0x202E, 0}, {0x2060, 0x2064, 0}, {0x2E80, 0x303E, 2},   {0x3041, 0x4DBF, 2},
    {0x4E00, 0xA4CF, 2},   {0xAC00, 0xD7A3, 2}, {0xF900, 0xFAFF, 2}, {0xFE20, 0xFE2F, 0},   {0xFE30, 0xFE4F, 2},
    {0xFEFF, 0xFEFF, 0},   {0xFF00, 0xFF60, 2}, {0xFFE0, 0xFFE6, 2}, {0x1F300, 0x1FAFF, 2}, {0x20000, 0x3FFFD, 2},
    {0xE0100, 0xE01EF, 0},
};

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes by bit pattern alone: E4 BD A0 gives 0x4F60 with length 3. If the last byte is cut off,
// E4 and BD each become a U+FFFD of length 1. Surrogates and values above 0x10FFFF pass through as
// decoded.
inline WrapLayout::Scalar decodeAt(const uint8_t* bytes, size_t size, size_t at) {
  uint8_t lead = bytes[at];
  if (lead < 0x80) return {lead, 1};
  size_t left = size - at;
  auto followedBy = [&](size_t count) {
    // The lead byte is counted in `left`, so `left` must exceed the number of continuation bytes.
    if (left <= count) return false;
    for (size_t i = 1; i <= count; ++i) {
      if (!isContinuation(bytes[at + i])) return false;
    }
    return true;
  };
  auto tail = [&](size_t i) { return char32_t(bytes[at + i] & 0x3F); };
  if ((lead & 0xE0) == 0xC0 && followedBy(1)) return {char32_t(lead & 0x1F) << 6 | tail(1), 2};
  if ((lead & 0xF0) == 0xE0 && followedBy(2)) return {char32_t(lead & 0x0F) << 12 | tail(1) << 6 | tail(2), 3};
  if ((lead & 0xF8) == 0xF0 && followedBy(3)) {
    return {char32_t(lead & 0x07) << 18 | tail(1) << 12 | tail(2) << 6 | tail(3), 4};
  }
  return {0xFFFD, 1};
}

// The end of the run of one-cell single-byte characters (ASCII but tab) from `at`, sixteen or eight
// bytes at a time: lines are mostly such runs, and a frame measures lines up to the line text limit.
size_t plainRunEnd(const uint8_t* bytes, size_t at, size_t end) {
#if defined(__SSE2__)
  const __m128i tabs = _mm_set1_epi8('\t');
  // The sizes are unsigned, so callers must keep `at` no greater than `end`; otherwise the
  // difference wraps and the loads run past the bytes.
  while (end - at >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // The top bit marks a byte of 0x80 or above; a tab becomes 0xFF.
    int stops = _mm_movemask_epi8(_mm_or_si128(block, _mm_cmpeq_epi8(block, tabs)));
    // Bit k of the mask belongs to byte k, so the lowest set bit is the first byte that stops the
    // run.
    if (stops != 0) return at + size_t(__builtin_ctz(unsigned(stops)));
    at += 16;
  }
#endif
  constexpr uint64_t kHigh = 0x8080808080808080u, kOnes = 0x0101010101010101u, kTabs = 0x0909090909090909u;
  while (end - at >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    // A tab byte becomes zero here, and the subtraction below then borrows into its top bit. The
    // test only tells that the word holds a stop; the byte loop after it finds where.
    uint64_t tabsZeroed = word ^ kTabs;
    if ((word & kHigh) || ((tabsZeroed - kOnes) & ~tabsZeroed & kHigh)) break;
    at += 8;
  }
  while (at < end && bytes[at] < 0x80 && bytes[at] != '\t') ++at;
  return at;
}

}  // namespace

WrapLayout::WrapLayout(int64_t columnsPerScreen, int64_t tabWidth, int64_t giantLineThreshold)
    : columnsPerScreen(std::max<int64_t>(columnsPerScreen, 1)),
      tabWidth(std::max<int64_t>(tabWidth, 1)),
      giantLineThreshold(giantLineThreshold) {}

WrapLayout WrapLayout::forTextArea(double textAreaWidth, double charWidth, int64_t tabWidth) {
  double usable = textAreaWidth - EditorGeometry::kTextLeftPadding;
  int64_t columns = 1;
  if (charWidth > 0 && usable > 0) columns = std::max<int64_t>(EditorGeometry::floored(usable / charWidth), 1);
  return WrapLayout(columns, tabWidth);
}

WrapLayout::Scalar WrapLayout::decode(std::span<const uint8_t> slice, size_t at) {
  // An offset at or past the end still yields a one-byte scalar, so a walk that steps by the
  // length moves on.
  if (at >= slice.size()) return {0xFFFD, 1};
  return decodeAt(slice.data(), slice.size(), at);
}

int64_t WrapLayout::width(char32_t scalar, int64_t atColumn) const {
  if (scalar == '\t') {
    int64_t stop = std::max<int64_t>(tabWidth, 1);
    // With tab width 4, a tab at column 6 takes 2 cells and one at column 8 takes 4. Adding the
    // stop before the second remainder keeps negative columns right: −1 gives 1.
    return stop - ((atColumn % stop) + stop) % stop;
  }
  if (scalar < kSpecialWidths[0].first) return 1;
  // Finds the first range that begins after the scalar, so only the range before it can hold the
  // scalar. For 0x0370 that is 0x0300 to 0x036F, which ends too early, so the width is 1.
  auto after = std::upper_bound(std::begin(kSpecialWidths), std::end(kSpecialWidths), scalar,
                                [](char32_t value, const WidthRange& range) { return value < range.first; });
  if (after == std::begin(kSpecialWidths)) return 1;
  const WidthRange& range = *(after - 1);
  return scalar <= range.last ? range.width : 1;
}

int64_t WrapLayout::displayColumn(int64_t ofByteOffset, std::span<const uint8_t> inLine, int64_t sliceColumn) const {
  if (ofByteOffset <= 0) return sliceColumn;
  size_t n = inLine.size();
  size_t end = size_t(std::min<int64_t>(ofByteOffset, int64_t(n)));
  int64_t column = sliceColumn;
  size_t at = 0;
  while (at < end) {
    size_t run = plainRunEnd(inLine.data(), at, end);
    column += int64_t(run - at);
    at = run;
    if (at >= end) break;
    // Decodes against the whole slice, not `end`, so a character the offset cuts is measured whole
    // rather than as a broken sequence.
    Scalar scalar = decodeAt(inLine.data(), n, at);
    column += width(scalar.value, column);
    at += size_t(scalar.length);
  }
  return column;
}

int64_t WrapLayout::displayColumns(std::span<const uint8_t> ofLine) const {
  return displayColumn(int64_t(ofLine.size()), ofLine);
}

int64_t WrapLayout::byteOffset(int64_t atDisplayColumn, std::span<const uint8_t> inLine, int64_t sliceColumn) const {
  if (atDisplayColumn <= sliceColumn) return 0;
  size_t n = inLine.size();
  int64_t column = sliceColumn;
  size_t at = 0;
  while (at < n) {
    // Only as far as the target: the rest of a long line is never looked at.
    size_t reach = at + size_t(std::min<int64_t>(int64_t(n - at), std::max<int64_t>(atDisplayColumn - column, 0)));
    size_t run = plainRunEnd(inLine.data(), at, reach);
    column += int64_t(run - at);
    at = run;
    // A target met exactly returns before any zero-width mark at that column is passed: for a
    // letter followed by a combining mark, column 1 gives the offset of the mark.
    if (at >= n || column >= atDisplayColumn) return int64_t(at);
    Scalar scalar = decodeAt(inLine.data(), n, at);
    int64_t w = width(scalar.value, column);
    // With a four-cell tab at column 0, target 1 gives offset 0, and target 2 gives offset 1,
    // after the tab.
    if (column + w > atDisplayColumn) {
      // The target lies inside this character: round to its nearer edge, forward from the middle.
      return w > 2 * (atDisplayColumn - column) ? int64_t(at) : int64_t(at) + scalar.length;
    }
    column += w;
    at += size_t(scalar.length);
  }
  return int64_t(n);
}

WrapLayout::Position WrapLayout::characterStart(int64_t atDisplayColumn, std::span<const uint8_t> inLine,
                                                int64_t sliceColumn) const {
  if (atDisplayColumn <= sliceColumn) return {0, sliceColumn};
  size_t n = inLine.size();
  int64_t column = sliceColumn;
  size_t at = 0;
  while (at < n) {
    // The column never exceeds the target here, since a character that would pass it returns
    // below, so the difference cannot be negative.
    size_t reach = at + size_t(std::min<int64_t>(int64_t(n - at), atDisplayColumn - column));
    size_t run = plainRunEnd(inLine.data(), at, reach);
    column += int64_t(run - at);
    at = run;
    if (column >= atDisplayColumn || at >= n) break;
    Scalar scalar = decodeAt(inLine.data(), n, at);
    int64_t w = width(scalar.value, column);
    if (column + w > atDisplayColumn) return {int64_t(at), column};
    column += w;
    at += size_t(scalar.length);
  }
  return {int64_t(at), column};
}

std::vector<int64_t> WrapLayout::rowStarts(std::span<const uint8_t> ofLine) const {
  std::vector<int64_t> starts{0};
  size_t n = ofLine.size();
  if (int64_t(n) > giantLineThreshold) return starts;
  int64_t rowWidth = std::max<int64_t>(columnsPerScreen, 1);
  int64_t rowColumn = 0;
  size_t at = 0;
  while (at < n) {
    // One-cell characters fill each row to its width.
    for (size_t run = plainRunEnd(ofLine.data(), at, n); at < run;) {
      // A row is opened only when another character follows, so eight letters at width 4 give
      // starts 0 and 4 and no empty third row.
      if (rowColumn >= rowWidth) {
        starts.push_back(int64_t(at));
        rowColumn = 0;
      }
      size_t take = size_t(std::min<int64_t>(int64_t(run - at), rowWidth - rowColumn));
      rowColumn += int64_t(take);
      at += take;
    }
    if (at >= n) break;
    Scalar scalar = decodeAt(ofLine.data(), n, at);
    int64_t w = width(scalar.value, rowColumn);
    // A character wider than the whole row stays at the row's start; without the test for 0 it
    // would open a second row at the same offset. A zero-width mark after an exactly full row
    // stays on that row.
    if (rowColumn > 0 && rowColumn + w > rowWidth) {
      starts.push_back(int64_t(at));
      rowColumn = 0;
      // Tab stops restart with the row: at width 10 and tab width 4, a tab at column 9 needs 3
      // cells, does not fit, and takes 4 on the new row.
      w = width(scalar.value, 0);
    }
    rowColumn += w;
    at += size_t(scalar.length);
  }
  return starts;
}

int64_t WrapLayout::byteOffset(int64_t forVisualRow, int64_t column, std::span<const uint8_t> inLine) const {
  std::vector<int64_t> starts = rowStarts(inLine);
  size_t row = size_t(std::clamp<int64_t>(forVisualRow, 0, int64_t(starts.size()) - 1));
  size_t at = size_t(starts[row]);
  size_t end = row + 1 < starts.size() ? size_t(starts[row + 1]) : inLine.size();
  int64_t rowColumn = 0;
  while (at < end) {
    // After a wide character or tab the row column may lie past the target; the lower limit of 0
    // keeps `reach` from falling behind `at`.
    size_t reach = at + size_t(std::min<int64_t>(int64_t(end - at), std::max<int64_t>(column - rowColumn, 0)));
    size_t run = plainRunEnd(inLine.data(), at, reach);
    rowColumn += int64_t(run - at);
    at = run;
    if (at >= end) break;
    // There is no rounding to the nearer edge as in the other overload: column 1 inside a
    // four-cell tab at the row's start gives the offset after the tab.
    if (rowColumn >= column) return int64_t(at);
    Scalar scalar = decodeAt(inLine.data(), inLine.size(), at);
    rowColumn += width(scalar.value, rowColumn);
    at += size_t(scalar.length);
  }
  return int64_t(end);
}

std::vector<WrapLayout::Position> WrapLayout::waypoints(std::span<const uint8_t> ofLine, int64_t spacing) const {
  std::vector<Position> points{{0, 0}};
  const size_t n = ofLine.size();
  const size_t step = size_t(std::max<int64_t>(spacing, 1));
  int64_t column = 0;
  size_t at = 0;
  size_t next = step;
  while (at < n) {
    // Every byte of a plain run starts a character, so a run may stop right at the next waypoint.
    size_t run = plainRunEnd(ofLine.data(), at, std::min(n, next));
    column += int64_t(run - at);
    at = run;
    // When the run stopped right at the next waypoint, that point is recorded before another
    // character is decoded.
    if (at < n && at < next) {
      Scalar scalar = decodeAt(ofLine.data(), n, at);
      column += width(scalar.value, column);
      at += size_t(scalar.length);
    }
    // Three wide three-byte characters with spacing 4 give {6, 4} here, as byte 4 lies inside a
    // character. The end is left to the push after the loop, so it is not recorded twice.
    if (at >= next && at < n) {
      points.push_back({int64_t(at), column});
      next = at + step;
    }
  }
  if (n > 0) points.push_back({int64_t(n), column});
  return points;
}

int64_t WrapLayout::displayColumnsBound(std::span<const uint8_t> ofLine, bool* plain) const {
  size_t n = ofLine.size();
  int64_t stop = std::max<int64_t>(tabWidth, 1);
  int64_t columns = 0;
  size_t at = 0;
  if (plain) *plain = true;
  while (at < n) {
    size_t run = plainRunEnd(ofLine.data(), at, n);
    columns += int64_t(run - at);
    at = run;
    if (at >= n) break;
    if (plain) *plain = false;
    Scalar scalar = decodeAt(ofLine.data(), n, at);
    // Two-byte patterns reach only 0x7FF, below the first two-cell range at 0x1100, so 1 is enough
    // for them. A tab counts in full even where the next stop is one cell away.
    columns += scalar.value == '\t' ? stop : scalar.length >= 3 ? 2 : 1;
    at += size_t(scalar.length);
  }
  return columns;
}

std::string WrapLayout::displayText(std::span<const uint8_t> slice) {
  std::string text;
  text.reserve(slice.size());
  size_t n = slice.size();
  size_t at = 0;
  while (at < n) {
    size_t run = plainRunEnd(slice.data(), at, n);
    text.append(reinterpret_cast<const char*>(slice.data()) + at, run - at);
    at = run;
    if (at >= n) break;
    Scalar scalar = decodeAt(slice.data(), n, at);
    // The pattern ED A0 80 decodes to the surrogate 0xD800, which UTF-8 cannot carry. One U+FFFD
    // takes its place, keeping one character per decoded scalar.
    bool encodable = scalar.value <= 0x10FFFF && !(scalar.value >= 0xD800 && scalar.value <= 0xDFFF);
    appendUTF8(text, encodable ? scalar.value : char32_t(0xFFFD));
    at += size_t(scalar.length);
  }
  return text;
}

}  // namespace quarn
