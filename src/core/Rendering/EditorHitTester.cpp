/*
 * Maps canvas points to document offsets and moves the caret by visual rows. Without soft wrap,
 * the height gives a line through the scroll position and the fold map, and noWrapOffset resolves
 * the column. With soft wrap, rowHit walks down from the anchor, measuring line after line, until
 * it reaches the row under the point. Giant lines count as one unwrapped row there, so they go
 * through noWrapOffset in both layouts. Each path ends by aligning the offset to a grapheme
 * cluster.
 */
#include "Rendering/EditorHitTester.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"
#include "Rendering/WrappedRowLayout.h"

namespace quarn {

using namespace EditorGeometry;

const WrapLayout& EditorHitTester::tabMath() const { return ColumnMetrics::columnMath(layout.tabWidth); }

int64_t EditorHitTester::lastLine() const { return buffer.position(buffer.byteCount()).line; }

// Gives the nearest cell edge, not the cell under the point: with cells 8 wide, 13 points round to
// column 2. Points left of the text give column 0.
int64_t EditorHitTester::column(double points) const {
  if (!(charWidth > 0)) return 0;
  // Halves away from zero, as std::round does.
  return std::max<int64_t>(truncated(std::round(points / charWidth)), 0);
}

ByteRange EditorHitTester::contentRange(int64_t line) const {
  const int64_t start = buffer.offset(line, 0);
  // The max keeps the range from turning inside out should the next line's offset not lie past
  // this one's start.
  int64_t end = std::max(buffer.offset(line + 1, 0), start);
  if (end > start && buffer.byte(end - 1) == uint8_t('\n')) {
    --end;
    if (end > start && buffer.byte(end - 1) == uint8_t('\r')) --end;
  }
  return {start, end};
}

MeasuredLine EditorHitTester::lineBytes(int64_t line) const {
  // Lines that wrap are read whole, as the plan reads them; a giant line by stretches.
  return MeasuredLine::read(buffer, contentRange(line), tabMath(), layout.giantLineThreshold);
}

int64_t EditorHitTester::offset(double x, double y) const {
  if (isWrapEnabled) return wrappedOffset(x, y);
  const int64_t line = lineNoWrap(y);
  return noWrapOffset(line, column(x - gutterWidth - kTextLeftPadding + xOffset), lineBytes(line));
}

int64_t EditorHitTester::lineNoWrap(double y) const {
  double row = topPosition;
  // With topPosition 3.5, a line height of 20 and y at 30, the row is 5.
  if (lineHeight > 0 && !std::isnan(y)) row += y / lineHeight;
  int64_t line = foldMap ? foldMap->logicalLine(std::max<int64_t>(truncated(row), 0)) : truncated(row);
  return std::clamp<int64_t>(line, 0, lastLine());
}

int64_t EditorHitTester::noWrapOffset(int64_t line, int64_t atColumn, const MeasuredLine& prefix) const {
  const ByteRange content = contentRange(line);
  const int64_t n = content.count();
  const int64_t measured = prefix.measured();
  const int64_t prefixColumns = prefix.prefixColumns();
  int64_t inLine;
  // Past the prefix the columns left over are added as bytes. With 262144 bytes measured as 300000
  // columns, column 300100 is byte 262244 of the line.
  if (atColumn > prefixColumns && n > measured) {
    inLine = measured + std::min(n - measured, atColumn - prefixColumns);
  } else {
    inLine = prefix.graphemeAligned(prefix.byteOffset(atColumn));
  }
  int64_t at = content.lower + std::clamp<int64_t>(inLine, 0, n);
  // Snapping looks at the buffer and not at the line, so its result is bounded by the content
  // again here and for both window ends below.
  at = std::min(buffer.snapToScalarBoundary(at, true), content.upper);
  // Past the measured prefix the position came from a byte count: align it on the bytes around it.
  const int64_t lower = std::max(
      buffer.snapToScalarBoundary(std::max(at - ColumnMetrics::kGraphemeWindow, content.lower), false), content.lower);
  const int64_t upper = std::min(
      buffer.snapToScalarBoundary(std::min(at + ColumnMetrics::kGraphemeWindow, content.upper), true), content.upper);
  // Reading only this small window keeps the cost independent of the line's length. The offset
  // handed to graphemeAligned counts from the window's start, and lower is added back afterwards.
  const Bytes around = buffer.bytes({lower, upper});
  return std::min(lower + ColumnMetrics::graphemeAligned(at - lower, around), content.upper);
}

EditorHitTester::RowHit EditorHitTester::rowHit(double y) const {
  const int64_t last = lastLine();
  int64_t line = std::max<int64_t>(anchor.line, 0);
  int64_t row = std::max<int64_t>(anchor.subRow, 0);
  // An anchor beyond the document has no line to measure; wrappedOffset then uses the start of
  // that line number as the hit.
  if (line > last) return {line, row, {}, false, false};
  if (std::isnan(y)) y = 0;
  const double fraction = std::isfinite(anchor.fraction) ? anchor.fraction : 0;
  // The first row starts above the canvas by the part scrolled away. With a line height of 20 and
  // a fraction of 0.5 it ends at 10, so y at 15 hits the second row.
  double top = -(fraction * lineHeight);
  // Only the anchor's line starts at its sub-row; the lines after it start at row 0.
  for (int64_t walked = 0;; ++line, row = 0) {
    MeasuredLine bytes = lineBytes(line);
    const bool giant = bytes.length() > layout.giantLineThreshold;
    const int64_t rows = giant ? 1 : int64_t(layout.rowStarts(bytes.bytes()).size());
    for (int64_t index = row; index < rows; ++index, ++walked) {
      // A point above the first row hits it; without a height every point does.
      if (y < top + lineHeight || !(lineHeight > 0) || walked >= kMaxWalkedRows) {
        return {line, index, std::move(bytes), true, giant};
      }
      top += lineHeight;
    }
    // Points below the end of the document hit its last visual row.
    if (line >= last) return {line, rows - 1, std::move(bytes), true, giant};
  }
}

int64_t EditorHitTester::wrappedRowOffset(int64_t line, const MeasuredLine& bytes, int64_t row,
                                          int64_t atColumn) const {
  const int64_t inLine = layout.byteOffset(row, atColumn, bytes.bytes());
  return buffer.offset(line, ColumnMetrics::graphemeAligned(inLine, bytes.bytes()));
}

int64_t EditorHitTester::wrappedOffset(double x, double y) const {
  const RowHit hit = rowHit(y);
  const double inText = x - gutterWidth - kTextLeftPadding;
  if (!hit.hasBytes) return buffer.offset(hit.line, 0);
  // Only unwrapped giant rows scroll sideways, so the horizontal offset is added here and left out
  // for wrapped rows.
  if (hit.isGiant) return noWrapOffset(hit.line, column(inText + xOffset), hit.bytes);
  return wrappedRowOffset(hit.line, hit.bytes, hit.rowIndex, column(inText));
}

int64_t EditorHitTester::visualRowIndex(int64_t line, int64_t byteColumn) const {
  if (line < 0 || line >= buffer.lineCount()) return 0;
  MeasuredLine bytes = lineBytes(line);
  if (bytes.length() > layout.giantLineThreshold) return 0;
  return WrappedRowLayout::rowIndex(layout.rowStarts(bytes.bytes()), byteColumn);
}

// Passing the same desiredColumn to successive moves keeps the caret's column across shorter rows.
// It is filled in even when the move then returns nothing.
std::optional<int64_t> EditorHitTester::caretOffset(int64_t movingVisualRows, int64_t head,
                                                    std::optional<int64_t>& desiredColumn) const {
  const TextPosition position = buffer.position(head);
  const MeasuredLine bytes = lineBytes(position.line);
  const bool giant = bytes.length() > layout.giantLineThreshold;
  // A giant line is given a single row starting at 0, so the row arithmetic below holds for both
  // sorts of line.
  const std::vector<int64_t> starts = giant ? std::vector<int64_t>{0} : layout.rowStarts(bytes.bytes());
  const int64_t row = giant ? 0 : WrappedRowLayout::rowIndex(starts, position.column);
  const int64_t rowStart = starts[size_t(row)];

  int64_t columns;
  if (giant) {
    columns = bytes.column(position.column);
  } else {
    // Columns count from the start of the visual row, and tabs expand from there too. A head
    // beyond the measured content, such as between a carriage return and its line feed, adds one
    // column per byte.
    const int64_t at = std::clamp<int64_t>(position.column, rowStart, bytes.measured());
    std::span<const uint8_t> fromRowStart = std::span<const uint8_t>(bytes.bytes()).subspan(size_t(rowStart));
    columns =
        tabMath().displayColumn(at - rowStart, fromRowStart) + std::max<int64_t>(position.column - bytes.measured(), 0);
  }
  const int64_t scroll = charWidth > 0 ? std::max<int64_t>(truncated(xOffset / charWidth), 0) : 0;
  // With a giant line scrolled by 50 columns, a head at column 60 stores 10. A wrapped destination
  // then uses column 10, and a giant one adds the scroll back to reach 60.
  if (!desiredColumn) desiredColumn = giant ? columns - scroll : columns;
  const int64_t goal = *desiredColumn;

  // A target outside this line's rows goes to the neighboring line, however far it overshoots:
  // upwards to its last row, downwards to its first.
  const int64_t target = row + movingVisualRows;
  int64_t line = position.line;
  int64_t destinationRow = target;
  const bool sameLine = target >= 0 && target < int64_t(starts.size());
  if (target < 0) {
    if (position.line <= 0) return std::nullopt;
    line = position.line - 1;
  } else if (!sameLine) {
    if (position.line >= lastLine()) return std::nullopt;
    line = position.line + 1;
    destinationRow = 0;
  }
  const MeasuredLine destination = sameLine ? bytes : lineBytes(line);
  if (destination.length() > layout.giantLineThreshold) {
    return noWrapOffset(line, std::max<int64_t>(goal + scroll, 0), destination);
  }
  // The last row of the line above is known only once that line has been read and wrapped, so the
  // index is set this late.
  if (target < 0) destinationRow = int64_t(layout.rowStarts(destination.bytes()).size()) - 1;
  return wrappedRowOffset(line, destination, destinationRow, goal);
}

}  // namespace quarn
