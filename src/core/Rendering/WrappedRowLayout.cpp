/*
 * Turns a scroll anchor and view sizes into rows placed on the canvas, then finds the line at a
 * height, the place of a caret and the characters of a row. makeLayout settles the metrics that
 * the other steps compute from. The result of progressiveViewport goes into makePlan, which wraps
 * line after line until the view is full, and caretPlace, logicalLine and rowCells work on that
 * plan's slots and lines.
 */
#include "Rendering/WrappedRowLayout.h"

#include <algorithm>
#include <cmath>

#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"

namespace quarn {

using namespace EditorGeometry;

WrappedRowLayout::Line WrappedRowLayout::wrappedLine(const TextBuffer& buffer, int64_t line, const WrapLayout& layout) {
  Line wrapped;
  // A line that wraps is read whole; a giant one only as far as it is shown.
  wrapped.measure =
      MeasuredLine::read(buffer, line, ColumnMetrics::columnMath(layout.tabWidth), layout.giantLineThreshold);
  // Decided by the raw length, as the row counter decides, so scrolling reaches every row drawn.
  wrapped.isGiant = wrapped.measure.length() > layout.giantLineThreshold;
  if (wrapped.isGiant) {
    // A single start at 0 matches the 1 that WrapRowCounter gives a giant line and lets makePlan
    // walk it like any other.
    wrapped.starts = {0};
  } else {
    wrapped.starts = layout.rowStarts(wrapped.measure.bytes());
  }
  return wrapped;
}

WrappedRowLayout WrappedRowLayout::makeLayout(const Inputs& inputs) {
  WrappedRowLayout layout;
  Metrics& m = layout.metrics;
  m.lineHeight = inputs.lineHeight;
  m.charWidth = inputs.charWidth;
  m.gutterWidth = gutterWidth(inputs.lineCount, inputs.charWidth);
  m.textAreaWidth = inputs.width - m.gutterWidth;
  m.height = inputs.height;
  m.layout = WrapLayout::forTextArea(m.textAreaWidth, inputs.charWidth, inputs.tabWidth);
  layout.anchor = {inputs.anchor.line, inputs.anchor.subRow, inputs.anchor.fraction};
  return layout;
}

ProgressiveViewport WrappedRowLayout::progressiveViewport(const TextBuffer& buffer,
                                                          ProgressiveByteSource* source) const {
  if (!source || !(metrics.lineHeight > 0)) return {};
  // The 2 extra cover rows cut off at the top and bottom: 95 / 20 truncates to 4, yet with half a
  // row scrolled off, 6 rows show.
  int64_t visible = truncated(metrics.height / metrics.lineHeight) + 2;
  int64_t lineCount = buffer.lineCount();
  int64_t start = std::max<int64_t>(anchor.line, 0);
  int64_t end = std::min(start + visible, lineCount);
  int64_t upper = end >= lineCount ? buffer.byteCount() : buffer.byteOffset(end);
  return ProgressiveViewport::forSpan({buffer.displayByteRange(start).lower, upper}, source);
}

WrappedRowLayout::Plan WrappedRowLayout::makePlan(const TextBuffer& buffer, const ProgressiveViewport& viewport) const {
  Plan plan;
  double lineHeight = metrics.lineHeight;
  int64_t line = std::max<int64_t>(anchor.line, 0);
  plan.endLine = line;
  if (!(lineHeight > 0)) return plan;
  // The first row starts above the view by the scrolled part: a fraction of 0.25 at height 20
  // gives -5. A NaN y would fail y < height and leave the plan empty.
  double y = -((std::isfinite(anchor.fraction) ? anchor.fraction : 0) * lineHeight);
  int64_t row = std::max<int64_t>(anchor.subRow, 0);
  int64_t n = buffer.displayLineCount();
  int64_t window = ColumnMetrics::queryWindowSize(
      metrics.charWidth > 0 ? truncated(metrics.textAreaWidth / metrics.charWidth) + 2 : 0);

  // The reset of row also runs on the continue below, so the anchor's row applies to the first
  // line only. If that line has 3 rows and the anchor says row 5, it adds no slot and the next
  // line takes its y.
  for (; line < n && y < metrics.height; ++line, row = 0) {
    // Tested before wrappedLine, so a pending line is neither read nor entered in plan.lines.
    if (!viewport.pending.empty() && viewport.overlapsPending(buffer.displayByteRange(line))) {
      // Its rows are unknown until its bytes arrive: one shimmer row, whatever the anchor's row.
      plan.slots.push_back({line, 0, 0, 0, true, false, y, true});
      y += lineHeight;
      continue;
    }
    auto [entry, added] = plan.lines.try_emplace(line);
    if (added) entry->second = wrappedLine(buffer, line, metrics.layout);
    const Line& wrapped = entry->second;
    if (wrapped.isGiant) {
      plan.hasGiantRows = true;
      int64_t columns = wrapped.measure.scrollColumns(window);
      plan.widestGiantWidth = std::max(plan.widestGiantWidth, metrics.charWidth * double(columns));
    }
    int64_t rows = int64_t(wrapped.starts.size());
    // A giant line may hold only a prefix of its bytes, so its end comes from the full length.
    int64_t lineEnd = wrapped.isGiant ? wrapped.byteLength() : int64_t(wrapped.bytes().size());
    for (int64_t index = row; index < rows && y < metrics.height; ++index) {
      int64_t end = index + 1 < rows ? wrapped.starts[size_t(index + 1)] : lineEnd;
      plan.slots.push_back({line, index, wrapped.starts[size_t(index)], end, index == 0, wrapped.isGiant, y, false});
      y += lineHeight;
    }
  }
  if (!plan.slots.empty()) plan.endLine = plan.slots.back().line + 1;
  return plan;
}

std::optional<int64_t> WrappedRowLayout::logicalLine(double atCanvasY, const Plan& in) const {
  for (const RowSlot& slot : in.slots) {
    if (slot.y <= atCanvasY && atCanvasY < slot.y + metrics.lineHeight) return slot.line;
  }
  return std::nullopt;
}

int64_t WrappedRowLayout::rowIndex(const std::vector<int64_t>& starts, int64_t byteColumn) {
  // Needs ascending starts. With {0, 80, 150}, column 80 stops at index 2 and gives row 1, and
  // column 500 gives row 2. A negative column would give -1, hence the floor of 0.
  auto after = std::upper_bound(starts.begin(), starts.end(), byteColumn);
  return std::max<int64_t>(int64_t(after - starts.begin()) - 1, 0);
}

std::optional<WrappedRowLayout::CaretPlace> WrappedRowLayout::caretPlace(const Plan& plan, int64_t line,
                                                                         int64_t byteColumn) const {
  auto found = plan.lines.find(line);
  if (found == plan.lines.end()) return std::nullopt;
  const Line& wrapped = found->second;
  const int64_t row = wrapped.isGiant ? 0 : rowIndex(wrapped.starts, byteColumn);
  auto slot = std::find_if(plan.slots.begin(), plan.slots.end(),
                           [&](const RowSlot& s) { return s.line == line && s.rowIndex == row && !s.pending; });
  // A wrapped line can still lack this slot: its rows above the anchor or below the view are not
  // in the plan.
  if (slot == plan.slots.end()) return std::nullopt;
  if (wrapped.isGiant) return CaretPlace{&*slot, wrapped.measure.column(byteColumn)};
  const int64_t at = std::clamp(byteColumn, slot->byteStart, slot->byteEnd);
  // Tab stops restart at the row's start.
  std::span<const uint8_t> rowBytes = std::span<const uint8_t>(wrapped.bytes()).subspan(size_t(slot->byteStart));
  const WrapLayout& tabMath = ColumnMetrics::columnMath(metrics.layout.tabWidth);
  return CaretPlace{&*slot, tabMath.displayColumn(at - slot->byteStart, rowBytes)};
}

RowCells WrappedRowLayout::rowCells(const Line& line, const RowSlot& slot, int64_t fromColumn, int64_t toColumn) {
  if (slot.isGiant) return line.measure.cells(fromColumn, toColumn);
  const int64_t end = std::min<int64_t>(slot.byteEnd, int64_t(line.bytes().size()));
  const int64_t start = std::min(slot.byteStart, end);
  std::span<const uint8_t> row = std::span<const uint8_t>(line.bytes()).subspan(size_t(start), size_t(end - start));
  RowCells cells = RowCells::build(row, int64_t(row.size()), line.measure.tabMath(), 0, INT64_MAX);
  // Cells are built with bytes counted from the row's start; byte 3 of a row starting at 80
  // becomes 83 in the line.
  for (RowCells::Cell& cell : cells.cells) cell.byte += start;
  cells.startByte += start;
  cells.endByte += start;
  return cells;
}

double WrappedRowLayout::x(const RowSlot& slot, int64_t column, double xOffset) const {
  // Only giant rows scroll sideways; a wrapped row ignores xOffset.
  return metrics.gutterWidth + kTextLeftPadding + metrics.charWidth * double(column) - (slot.isGiant ? xOffset : 0);
}

}  // namespace quarn
