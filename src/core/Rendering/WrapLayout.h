#pragma once
// The display arithmetic of one line: the width of each character in cells, the rows of soft wrap
// and conversions between byte offsets and display columns. Drawing, clicking and caret motion all
// measure through it, so they agree cell for cell. Bytes are decoded by their bit patterns only and
// every byte that starts no well-formed pattern is one U+FFFD one byte long, so offsets into the
// measured bytes stay document offsets, whatever the line holds.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

inline std::span<const uint8_t> byteSpan(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct WrapLayout {
  // A line whose text is longer than this is never wrapped: one row, drawn unwrapped.
  static constexpr int64_t kGiantLineThreshold = 65536;

  struct Scalar {
    char32_t value = 0;
    int64_t length = 1;
  };

  int64_t columnsPerScreen = 1;
  int64_t tabWidth = 4;
  int64_t giantLineThreshold = kGiantLineThreshold;

  WrapLayout() = default;
  // Columns per screen and tab width below 1 count as 1.
  WrapLayout(int64_t columnsPerScreen, int64_t tabWidth, int64_t giantLineThreshold = kGiantLineThreshold);
  // The layout of a text area of the given width: as many whole cells as fit after the padding,
  // at least one.
  static WrapLayout forTextArea(double textAreaWidth, double charWidth, int64_t tabWidth);

  // The scalar starting at `at` (inside the slice). Never fails, always at least one byte.
  static Scalar decode(std::span<const uint8_t> slice, size_t at);
  // Cells of a scalar that starts at the column (tab stops counted from the slice start).
  int64_t width(char32_t scalar, int64_t atColumn) const;

  // The column at which the byte offset lies; a character the offset cuts counts whole.
  // `sliceColumn` is the column at which the slice starts, when it is a part of a line beginning on
  // a character: columns (and tab stops) then count from the line's start, as do the results.
  int64_t displayColumn(int64_t ofByteOffset, std::span<const uint8_t> inLine, int64_t sliceColumn = 0) const;
  int64_t displayColumns(std::span<const uint8_t> ofLine) const;
  struct Position {
    int64_t byte = 0;
    int64_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };
  // Where the character that covers the column starts (a column inside a tab or a wide character
  // gives that character's start); the end of the slice and its width when the column lies past
  // it. Walks only as far as the column.
  Position characterStart(int64_t atDisplayColumn, std::span<const uint8_t> inLine, int64_t sliceColumn = 0) const;
  // The byte offset at a column, for clicks without wrapping: a column inside a character rounds
  // forward from its middle on.
  int64_t byteOffset(int64_t atDisplayColumn, std::span<const uint8_t> inLine, int64_t sliceColumn = 0) const;
  // Offsets at which visual rows begin: [0] for an empty or giant slice. Wraps by character, with
  // tab stops restarting on each row.
  std::vector<int64_t> rowStarts(std::span<const uint8_t> ofLine) const;
  // The first character boundary of the (clamped) row whose column from the row start reaches the
  // column; the row's end when none does.
  int64_t byteOffset(int64_t forVisualRow, int64_t column, std::span<const uint8_t> inLine) const;

  // Character starts along the walk from the slice's start with their columns: {0, 0}, then the
  // first one at or after every `spacing` bytes since the last, and the end of the slice with its
  // width. A walk to any column or offset can start from the nearest of them instead of the start.
  std::vector<Position> waypoints(std::span<const uint8_t> ofLine, int64_t spacing) const;

  // Never below displayColumns, without tab stops or width tables: each scalar counts its widest
  // (a tab the tab width, a scalar of three or four bytes 2, any other 1). For scroll widths of long
  // lines, where an exact walk every frame costs too much. `plain`, when given, tells whether every
  // byte was a one-cell ASCII character other than a tab: then the bound is exact, one column per
  // byte.
  int64_t displayColumnsBound(std::span<const uint8_t> ofLine, bool* plain = nullptr) const;
  // The slice as drawable UTF-8, one character per decoded scalar (unencodable values as U+FFFD),
  // so characters of the text and cells of the layout correspond one to one.
  static std::string displayText(std::span<const uint8_t> slice);

  friend bool operator==(const WrapLayout&, const WrapLayout&) = default;
};

}  // namespace quarn
