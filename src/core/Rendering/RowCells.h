#pragma once
// The characters of one row on the editor's cell grid, for the columns in view. Every character
// sits at the display column the tab arithmetic gives it (tabs to their stops, wide characters two
// cells, past the measured prefix one column per byte, as hit testing counts), so text, carets,
// selections, matches and clicks agree on any line, and a long row cannot drift the way summed
// font advances would. Only the columns asked for are decoded; past the prefix only their bytes
// are read. The cells are also the row's byte → character map: each knows its first byte.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Model/ByteRange.h"
#include "Rendering/WrapLayout.h"

namespace quarn {

struct RowCells {
  // One drawn character: a scalar with the zero-width scalars (combining marks, joiners) after it.
  struct Cell {
    int64_t byte = 0;    // first byte, from the line's start
    int64_t length = 0;  // bytes, the zero-width scalars included
    int64_t column = 0;
    int64_t width = 0;  // cells; the next cell starts at column + width
    uint32_t scalarStart = 0;
    uint32_t scalarCount = 0;

    int64_t endByte() const { return byte + length; }
    int64_t endColumn() const { return column + width; }
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  // Reads bytes of the line past its measured prefix (offsets from the line's start); may come up
  // short.
  using Reader = std::function<Bytes(ByteRange)>;

  std::vector<Cell> cells;
  // The scalars of all cells, in order.
  std::u32string scalars;
  // Bytes and columns the cells cover: [startByte, endByte) from startColumn to endColumn.
  int64_t startByte = 0;
  int64_t startColumn = 0;
  int64_t endByte = 0;
  int64_t endColumn = 0;

  // The cells of the characters that reach into [fromColumn, toColumn) of a line, whose first
  // bytes (at most its measured prefix) are given with the whole line's length. Nothing when
  // toColumn ≤ fromColumn. A prefix known to hold only one-cell ASCII characters (`plainPrefix`)
  // is not walked up to fromColumn.
  static RowCells build(std::span<const uint8_t> prefix, int64_t lineLength, const WrapLayout& tabMath,
                        int64_t fromColumn, int64_t toColumn, const Reader& readBeyondPrefix = {},
                        bool plainPrefix = false);

  // A stretch of a line's measured prefix: its bytes from `origin.byte` on (not necessarily up to
  // the prefix's end), where origin is a character start of the walk from the line's start, with
  // its column.
  struct PrefixPart {
    std::span<const uint8_t> bytes;
    WrapLayout::Position origin;
    int64_t measured = 0;  // the whole prefix's length
  };
  // The same cells as build over the whole prefix, for a fromColumn past the origin's column (or
  // past the origin's byte, for a plain prefix). When the walk needs bytes beyond the part before
  // the prefix's end, `ranShort` is set and the cells are incomplete: ask again with more bytes.
  static RowCells build(const PrefixPart& part, int64_t lineLength, const WrapLayout& tabMath, int64_t fromColumn,
                        int64_t toColumn, const Reader& readBeyondPrefix, bool plainPrefix, bool& ranShort);
  // A whole string drawn from its own origin (sticky lines, notes, numbers).
  static RowCells ofString(std::string_view text, const WrapLayout& tabMath);

  // The column of a byte offset of the line, a character the offset cuts counted whole. Exact from
  // startByte to endByte; offsets before the cells give a column left of startColumn and offsets
  // after them one right of endColumn, which is all a drawing clipped to the asked columns needs.
  int64_t column(int64_t ofByte) const;
  // The cells in view of columns [startColumn, toColumn), as indices [first, last): a character
  // reaching into startColumn from the left is in view, and so is a zero-width one at it.
  std::pair<size_t, size_t> inView(int64_t startColumn, int64_t toColumn) const;
  // The index of the first cell starting at or after the byte.
  size_t firstCell(int64_t atOrAfterByte) const;
  std::u32string_view scalarsOf(const Cell& cell) const {
    return std::u32string_view(scalars).substr(cell.scalarStart, cell.scalarCount);
  }
};

}  // namespace quarn
