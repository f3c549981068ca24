/*
 * Lays out an unwrapped frame in two steps. makeLayout turns the view's inputs into metrics and a
 * top anchor without touching the document; makePlan then picks the visible lines, asks the byte
 * source what is pending and measures the rows that are loaded. logicalLine inverts the row
 * placement of makePlan, so both must use the same anchor and line height. queryWindows works from
 * a finished plan and needs the buffer that plan was made from.
 */
#include "Rendering/NoWrapRowLayout.h"

#include <algorithm>
#include <cmath>

#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"

namespace quarn {

using namespace EditorGeometry;

NoWrapRowLayout NoWrapRowLayout::makeLayout(const Inputs& inputs) {
  NoWrapRowLayout layout;
  Metrics& m = layout.metrics;
  m.lineHeight = inputs.lineHeight;
  m.charWidth = inputs.charWidth;
  m.gutterWidth = gutterWidth(inputs.lineCount, inputs.charWidth);
  m.textAreaWidth = inputs.width - m.gutterWidth;
  m.height = inputs.height;
  m.xOffset = inputs.xOffset;
  m.tabWidth = std::max<int64_t>(inputs.tabWidth, 1);
  if (inputs.charWidth > 0) {
    // With 8-point characters and an offset of 20, column 2 is the first one, partly scrolled out.
    // A text area of 100 points then gets ceil(12.5) + 2 = 15 columns, the spare ones covering the
    // cut columns at both edges. Without a positive character width both values stay 0, which
    // avoids the division.
    m.startColumn = std::max<int64_t>(truncated(inputs.xOffset / inputs.charWidth), 0);
    m.visibleColumns = ceiled(m.textAreaWidth / inputs.charWidth) + 2;
  }
  // The scroll host never produces a position above the document.
  double top = std::isnan(inputs.topPosition) ? 0 : std::max(inputs.topPosition, 0.0);
  // Position 12.25 becomes row 12 with a quarter of it scrolled out.
  layout.anchor.firstRow = truncated(top);
  double fraction = top - double(layout.anchor.firstRow);
  // An infinite position leaves an infinite difference, which must not reach the row coordinates;
  // anything outside 0 to below 1 counts as 0.
  layout.anchor.fraction = fraction >= 0 && fraction < 1 ? fraction : 0;
  layout.foldMap = inputs.foldMap;
  return layout;
}

int64_t NoWrapRowLayout::rowCapacity() const {
  if (!(metrics.lineHeight > 0)) return 0;
  // A height of 100 with 16-point lines gives 7 + 2 = 9 rows, enough to fill the view when the top
  // row is partly scrolled out.
  return ceiled(metrics.height / metrics.lineHeight) + 2;
}

double NoWrapRowLayout::x(int64_t column) const {
  return metrics.gutterWidth + kTextLeftPadding + metrics.charWidth * double(column) - metrics.xOffset;
}

std::vector<int64_t> NoWrapRowLayout::visibleLines(const TextBuffer& buffer) const {
  int64_t displayLines = buffer.displayLineCount();
  int64_t total = foldMap ? foldMap->visibleLineCount() : displayLines;
  // Counted in rows after folding. An anchor at or past the last row makes this zero or negative,
  // and the frame then has no lines.
  int64_t count = std::min(total - anchor.firstRow, rowCapacity());
  std::vector<int64_t> lines;
  if (count < 1) return lines;
  int64_t lastLine = std::max<int64_t>(displayLines - 1, 0);
  lines.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    int64_t row = anchor.firstRow + i;
    int64_t line = foldMap ? foldMap->logicalLine(row) : row;
    // The fold map was copied into the layout while the buffer comes with the call, so a line the
    // map names is kept within the buffer's own lines.
    lines.push_back(std::clamp<int64_t>(line, 0, lastLine));
  }
  return lines;
}

ProgressiveViewport NoWrapRowLayout::progressiveViewport(const std::vector<int64_t>& lines, const TextBuffer& buffer,
                                                         ProgressiveByteSource* source) const {
  if (lines.empty() || !source) return {};
  // One unbroken span from the first visible line to the last, so the bytes of lines folded away
  // in between are asked for too.
  ByteRange span{buffer.displayByteRange(lines.front()).lower, buffer.displayByteRange(lines.back()).upper};
  return ProgressiveViewport::forSpan(span, source);
}

NoWrapRowLayout::Plan NoWrapRowLayout::makePlan(const TextBuffer& buffer, ProgressiveByteSource* progressiveSource,
                                                bool withText) const {
  Plan plan;
  plan.lines = visibleLines(buffer);
  plan.viewport = progressiveViewport(plan.lines, buffer, progressiveSource);
  const WrapLayout& tabMath = ColumnMetrics::columnMath(metrics.tabWidth);
  int64_t window = ColumnMetrics::queryWindowSize(metrics.visibleColumns);
  int64_t lineCount = buffer.lineCount();
  plan.slots.reserve(plan.lines.size());
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    RowSlot slot;
    slot.line = plan.lines[i];
    // With 20-point lines and a fraction of 0.25 the rows start at -5, 15, 35 and so on.
    slot.y = metrics.lineHeight * double(i) - metrics.lineHeight * anchor.fraction;
    // Decided before any measuring, so a row known to be pending is not read here.
    if (!plan.viewport.pending.empty() && plan.viewport.overlapsPending(buffer.displayByteRange(slot.line))) {
      slot.pending = true;
      plan.hasPendingRows = true;
    } else if (slot.line < lineCount) {
      slot.measure = MeasuredLine::read(buffer, slot.line, tabMath);
    }
    // A page let go since the viewport was asked reads as nothing where the frame may not wait for
    // it (HostWait::WithoutWaiting): the row is loading, not empty.
    if (!slot.pending && slot.line < lineCount && progressiveSource &&
        !progressiveSource->pendingRanges(buffer.displayByteRange(slot.line)).empty()) {
      // The measurement may have been taken from bytes that were not there, so it is discarded
      // before it can count towards widestChars or give text.
      slot.measure = {};
      slot.pending = true;
      plan.hasPendingRows = true;
    } else if (!slot.pending && slot.line < lineCount) {
      // Pending rows add nothing, so the widest value can grow in a later frame as they load.
      plan.widestChars = std::max(plan.widestChars, slot.measure.scrollColumns(window));
      if (withText) {
        slot.text = WrapLayout::displayText(
            slot.measure.hasAllBytes() ? slot.measure.bytes() : slot.measure.prefixBytes(0, slot.measure.measured()));
      }
    }
    plan.slots.push_back(std::move(slot));
  }
  return plan;
}

std::optional<int64_t> NoWrapRowLayout::logicalLine(double atCanvasY) const {
  if (!(metrics.lineHeight > 0)) return std::nullopt;
  // Adds back the part scrolled out above: with 20-point lines and a fraction of 0.25, y 14 gives
  // 19 / 20, row 0, and y 15 gives row 1.
  int64_t row = truncated((atCanvasY + anchor.fraction * metrics.lineHeight) / metrics.lineHeight);
  if (row < 0) return std::nullopt;
  int64_t visibleRow = anchor.firstRow + row;
  return foldMap ? foldMap->logicalLine(visibleRow) : visibleRow;
}

std::vector<ByteRange> NoWrapRowLayout::queryWindows(const Plan& plan, const TextBuffer& buffer) const {
  int64_t window = ColumnMetrics::queryWindowSize(metrics.visibleColumns);
  std::vector<ByteRange> windows;
  windows.reserve(plan.lines.size());
  for (int64_t line : plan.lines) {
    ByteRange range = buffer.displayByteRange(line);
    // Empty lines are left out, so an index into the result does not necessarily match a row of
    // the plan.
    if (!range.isEmpty()) windows.push_back(ColumnMetrics::queryWindow(range, metrics.startColumn, window));
  }
  return windows;
}

}  // namespace quarn
