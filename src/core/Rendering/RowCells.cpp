/*
 * Decodes the part of a line that covers a span of columns into cells, each with its byte, column,
 * width and run of scalars. build() first walks the measured prefix, where tabs and character
 * widths decide the columns, and then, if the span reaches further, the bytes behind it, where a
 * byte is a column. Cells are appended in ascending byte and column order, and the lookups
 * firstCell, column and inView rely on that order for their binary searches.
 */
#include "Rendering/RowCells.h"

#include <algorithm>

namespace quarn {

namespace {

// UTF-8 continuation bytes have 10 as their top two bits.
bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Appends scalars as cells, a zero-width scalar joining the cell before it.
struct CellWriter {
  RowCells& row;

  // Joining also requires the previous cell to end exactly at this byte; otherwise the scalar gets
  // a cell of its own. An "e" followed by a two-byte combining accent becomes one cell of length 3
  // with two scalars, width 1 in the prefix. A cell stores the index of its first scalar, so the
  // scalars of one cell must stay adjacent in the list.
  void add(char32_t scalar, int64_t byte, int64_t length, int64_t column, int64_t width, bool joinsPrevious) {
    if (joinsPrevious && !row.cells.empty() && row.cells.back().endByte() == byte) {
      RowCells::Cell& last = row.cells.back();
      last.length += length;
      last.width += width;
      ++last.scalarCount;
    } else {
      row.cells.push_back({byte, length, column, width, uint32_t(row.scalars.size()), 1});
    }
    row.scalars.push_back(scalar);
  }
};

}  // namespace

RowCells RowCells::build(std::span<const uint8_t> prefix, int64_t lineLength, const WrapLayout& tabMath,
                         int64_t fromColumn, int64_t toColumn, const Reader& readBeyondPrefix, bool plainPrefix) {
  // The part is the whole prefix here, so it cannot run short and the flag needs no look.
  bool ranShort = false;
  return build({prefix, {}, int64_t(prefix.size())}, lineLength, tabMath, fromColumn, toColumn, readBeyondPrefix,
               plainPrefix, ranShort);
}

// When ranShort comes back true the row is unfinished: it may hold some cells, but endByte and
// endColumn still name the start position. Such a row must not be used as the answer for the asked
// columns.
RowCells RowCells::build(const PrefixPart& part, int64_t lineLength, const WrapLayout& tabMath, int64_t fromColumn,
                         int64_t toColumn, const Reader& readBeyondPrefix, bool plainPrefix, bool& ranShort) {
  RowCells row;
  ranShort = false;
  fromColumn = std::max<int64_t>(fromColumn, 0);
  const int64_t measured = part.measured;
  const int64_t base = part.origin.byte;
  // With a measured prefix of 1000 bytes and a part ending at 500, byte 496 can still be decoded
  // but 497 cannot, because four bytes from there reach 501.
  const int64_t partEnd = base + int64_t(part.bytes.size());
  // Short of the prefix's end, a character is decoded only with all the bytes it could span at
  // hand, so that it decodes exactly as in the whole prefix.
  auto beyondPart = [&](int64_t at) { return partEnd < measured && at + 4 > partEnd; };
  lineLength = std::max(lineLength, measured);
  WrapLayout::Position start;
  if (plainPrefix) {
    // A plain prefix has one column per byte, so the start needs no walk.
    start.byte = start.column = std::min(fromColumn, measured);
  } else {
    start = tabMath.characterStart(fromColumn, part.bytes, part.origin.column);
    // characterStart counts bytes from the beginning of the part, while the row counts them from
    // the beginning of the line.
    start.byte += base;
  }
  row.startByte = row.endByte = start.byte;
  row.startColumn = row.endColumn = start.column;
  if (toColumn <= fromColumn) return row;
  if (start.byte < measured && beyondPart(start.byte)) {
    ranShort = true;
    return row;
  }
  CellWriter writer{row};

  // Through the measured prefix by the tab arithmetic. Zero-width scalars right after the start
  // belong to a character left of it.
  int64_t at = start.byte;
  int64_t column = start.column;
  bool leading = true;
  while (at < measured) {
    if (beyondPart(at)) {
      ranShort = true;
      return row;
    }
    WrapLayout::Scalar scalar = WrapLayout::decode(part.bytes, size_t(at - base));
    int64_t width = tabMath.width(scalar.value, column);
    // Only a scalar with a width ends the walk, so zero-width ones at the right edge still join
    // the last cell. A wide character starting in the last asked column is taken whole, and
    // endColumn then lies past toColumn.
    if (width > 0 && column >= toColumn) break;
    if (!(leading && width == 0)) {
      writer.add(scalar.value, at, scalar.length, column, width, width == 0);
      leading = false;
    }
    at += scalar.length;
    column += width;
  }
  row.endByte = at;
  row.endColumn = column;
  if (!row.cells.empty()) {
    row.startByte = row.cells.front().byte;
    row.startColumn = row.cells.front().column;
  } else {
    // No cell was kept, so the row is an empty one at the place where the walk stopped.
    row.startByte = at;
    row.startColumn = column;
  }
  if (at < measured || lineLength <= measured || column >= toColumn || !readBeyondPrefix) return row;

  // Past the prefix every byte is one column, so the bytes of the asked columns are found without
  // reading what lies before them. Reading starts a few bytes early so that a character begun
  // there is decoded whole.
  const int64_t prefixColumns = column;
  // Take 1000 measured bytes filling 1200 columns in a line of 5000 bytes, with columns 1500 to
  // 1600 asked for. The first wanted byte is 1300, reading starts at 1297, reach is 400, and
  // reading ends at 1403. The three extra bytes at the end complete a character that begins in the
  // last column.
  const int64_t wanted = measured + std::max<int64_t>(fromColumn - prefixColumns, 0);
  if (wanted >= lineLength) return row;
  const int64_t readStart = std::max(measured, wanted - 3);
  const int64_t past = lineLength - measured;
  const int64_t reach = std::min(past, std::max<int64_t>(toColumn - prefixColumns, 0));
  const int64_t readEnd = measured + std::min(past, reach + 3);
  const Bytes bytes = readBeyondPrefix({readStart, readEnd});
  const std::span<const uint8_t> window(bytes);
  size_t i = 0;
  // Starting early can land inside a character; its remaining bytes, three at most, are skipped so
  // that decoding begins at a character's start.
  if (readStart > measured) {
    while (i < window.size() && i < 3 && isContinuation(window[i])) ++i;
  }
  bool first = true;
  while (i < window.size()) {
    WrapLayout::Scalar scalar = WrapLayout::decode(window, i);
    const int64_t byte = readStart + int64_t(i);
    const int64_t cellColumn = prefixColumns + (byte - measured);
    if (cellColumn >= toColumn) break;
    const bool zeroWidth = tabMath.width(scalar.value, cellColumn) == 0;
    // Continuing that example, a three-byte character at column 1498 ends at 1501 and is kept,
    // while a single byte at 1499 ends at 1500 and is dropped.
    if (cellColumn + scalar.length > fromColumn && !(first && zeroWidth)) {
      if (first && row.cells.empty()) {
        row.startByte = byte;
        row.startColumn = cellColumn;
      }
      first = false;
      // The width is the byte length, even for a zero-width scalar, so that columns keep step with
      // bytes.
      writer.add(scalar.value, byte, scalar.length, cellColumn, scalar.length, zeroWidth);
    }
    i += size_t(scalar.length);
  }
  row.endByte = readStart + int64_t(i);
  row.endColumn = prefixColumns + (row.endByte - measured);
  return row;
}

// The whole string counts as measured, so no reader is needed.
RowCells RowCells::ofString(std::string_view text, const WrapLayout& tabMath) {
  std::span<const uint8_t> bytes = byteSpan(text);
  return build(bytes, int64_t(bytes.size()), tabMath, 0, INT64_MAX);
}

// Gives cells.size() when no cell starts at or after the byte.
size_t RowCells::firstCell(int64_t atOrAfterByte) const {
  return size_t(
      std::partition_point(cells.begin(), cells.end(), [&](const Cell& cell) { return cell.byte < atOrAfterByte; }) -
      cells.begin());
}

// Bytes outside the row map to one column beyond its nearer edge, so a range that continues off
// the row still reaches past it. A byte inside a cell gives the column of the next cell, or
// endColumn after the last.
int64_t RowCells::column(int64_t ofByte) const {
  if (ofByte <= 0) return 0;
  if (ofByte < startByte) return std::max<int64_t>(startColumn - 1, 0);
  if (ofByte > endByte) return endColumn + 1;
  size_t index = firstCell(ofByte);
  return index < cells.size() ? cells[index].column : endColumn;
}

// A cell counts as at least one column wide, so one of width 0 can still be in view. A cell of
// width 2 at column 9 is included when the view starts at 10. The final maximum keeps the pair
// ordered even when toColumn lies before startColumn.
std::pair<size_t, size_t> RowCells::inView(int64_t startColumn, int64_t toColumn) const {
  const size_t first =
      size_t(std::partition_point(
                 cells.begin(), cells.end(),
                 [&](const Cell& cell) { return cell.column + std::max<int64_t>(cell.width, 1) <= startColumn; }) -
             cells.begin());
  const size_t last = size_t(
      std::partition_point(cells.begin(), cells.end(), [&](const Cell& cell) { return cell.column < toColumn; }) -
      cells.begin());
  return {first, std::max(first, last)};
}

}  // namespace quarn
