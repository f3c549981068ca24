/*
 * Draws a wrapped text frame in one pass from layout to pixels. The canvas's size and wrap anchor
 * give a layout, the buffer and its byte source give a viewport, and from these comes a plan of
 * row slots; rows, query windows, highlight spans and matches are then built in turn. Drawing
 * reads the finished frame: fills, text and carets inside the text clip, then the gutter. Rows
 * hold pointers into the plan, so it must stay unchanged while the frame is in use.
 */
#include "ui/Rendering/WrappedCanvasRenderer.h"

#include <QPainter>
#include <algorithm>
#include <map>
#include <string>

#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"
#include "UI/Theme.h"
#include "ui/Rendering/CanvasPainting.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/CellTextPainter.h"
#include "ui/Rendering/ShimmerAnimator.h"

namespace quarn {

namespace {

using EditorGeometry::kTextLeftPadding;

// Cells of a giant row decoded left of the first visible column: they cover the padding between
// gutter and text and a caret's glow there.
constexpr double kHiddenLeftExtent = kTextLeftPadding + 6;

}  // namespace

// A row without a decoded line is not a last row, so the null line is not read.
bool WrappedCanvasRenderer::Row::isLastRow() const { return line && slot->byteEnd >= line->byteLength(); }

WrappedCanvasRenderer::WrappedCanvasRenderer(CanvasTextView& canvas) : canvas(canvas) {}

WrappedCanvasRenderer::~WrappedCanvasRenderer() = default;

CellTextPainter& WrappedCanvasRenderer::text() { return CellTextPainter::ofEditorFont(text_); }

WrappedRowLayout WrappedCanvasRenderer::makeLayout(const TextBuffer& buffer) const {
  WrappedRowLayout::Inputs inputs;
  inputs.width = canvas.width();
  inputs.height = canvas.height();
  inputs.anchor = {canvas.wrapTopLine, canvas.wrapTopSubRow, canvas.wrapTopFraction};
  inputs.lineCount = buffer.displayLineCount();
  inputs.lineHeight = Theme::lineHeight();
  inputs.charWidth = Theme::charWidth();
  inputs.tabWidth = Theme::tabWidth();
  WrappedRowLayout layout = WrappedRowLayout::makeLayout(inputs);
  // The wrap layout depends on the text area's width, which makeLayout has to work out first;
  // hence the second step.
  layout.metrics.layout = canvas.wrapLayout(layout.metrics.textAreaWidth);
  return layout;
}

// Goes through the same layout, viewport and plan steps as draw, so a hit test at y agrees with
// the rows painted there for the same canvas and buffer state.
std::optional<int64_t> WrappedCanvasRenderer::logicalLine(double atCanvasY, const TextBuffer& buffer) const {
  WrappedRowLayout layout = makeLayout(buffer);
  std::shared_ptr<ProgressiveByteSource> source = buffer.progressiveByteSource();
  return layout.logicalLine(atCanvasY, layout.makePlan(buffer, layout.progressiveViewport(buffer, source.get())));
}

// The order of the build steps matters: the windows are placed by cells that buildRows decoded,
// and both the spans and the matches are queried over those windows.
void WrappedCanvasRenderer::draw(QPainter& painter, const TextBuffer& buffer) {
  Frame frame;
  frame.layout = makeLayout(buffer);
  std::shared_ptr<ProgressiveByteSource> source = buffer.progressiveByteSource();
  frame.viewport = frame.layout.progressiveViewport(buffer, source.get());
  canvas.shimmerAnimator().setActive(!frame.viewport.pending.empty());
  frame.plan = frame.layout.makePlan(buffer, frame.viewport);
  const WrappedRowLayout::Metrics& m = frame.layout.metrics;
  if (m.charWidth > 0) {
    frame.startColumn = std::max<int64_t>(EditorGeometry::truncated(canvas.xOffset / m.charWidth), 0);
    // The two extra columns cover partly visible ones at the edges. With a char width of 8, an
    // offset of 20 and a text area 805 wide, the start column is 2 and the count 102; the last
    // column, 103, begins at 824 and the view ends at 825.
    frame.visibleColumns = EditorGeometry::truncated(m.textAreaWidth / m.charWidth) + 2;
  }
  buildRows(frame, buffer);
  makeWindows(frame, buffer);
  querySpans(frame);
  searchMatches(frame);
  frame.colors = CanvasColors::resolve(&canvas);

  drawRows(painter, frame, buffer);
  drawGutter(painter, frame, buffer);
  if (canvas.onWidestVisibleLineChanged) canvas.onWidestVisibleLineChanged(frame.plan.widestGiantWidth);
  if (canvas.onWrapGiantLineVisibleChanged) canvas.onWrapGiantLineVisibleChanged(frame.plan.hasGiantRows);
}

// Ordinary rows decode and draw all their cells. A giant row decodes the cells near the view,
// starting some columns further left than the visible range, so that a fill's edge in the padding
// still finds its column.
void WrappedCanvasRenderer::buildRows(Frame& frame, const TextBuffer& buffer) const {
  const WrappedRowLayout::Metrics& m = frame.layout.metrics;
  const int64_t toColumn = frame.startColumn + std::max<int64_t>(frame.visibleColumns, 0);
  const int64_t hidden = m.charWidth > 0 ? EditorGeometry::ceiled(kHiddenLeftExtent / m.charWidth) + 1 : 1;
  const int64_t fromColumn = std::max<int64_t>(frame.startColumn - hidden, 0);
  frame.rows.reserve(frame.plan.slots.size());
  for (const WrappedRowLayout::RowSlot& slot : frame.plan.slots) {
    Row row;
    row.slot = &slot;
    row.lineStart = buffer.displayByteRange(slot.line).lower;
    // A pending slot, or one whose line the plan lacks, keeps a null line and an empty drawn
    // range; drawRows gives the first a loading bar and skips the second.
    if (auto found = frame.plan.lines.find(slot.line); !slot.pending && found != frame.plan.lines.end()) {
      row.line = &found->second;
      if (slot.isGiant) {
        row.cells = WrappedRowLayout::rowCells(*row.line, slot, fromColumn, toColumn);
        std::tie(row.firstDrawn, row.lastDrawn) = row.cells.inView(frame.startColumn, toColumn);
      } else {
        row.cells = WrappedRowLayout::rowCells(*row.line, slot, 0, INT64_MAX);
        row.lastDrawn = row.cells.cells.size();
      }
    }
    frame.rows.push_back(std::move(row));
  }
}

void WrappedCanvasRenderer::makeWindows(Frame& frame, const TextBuffer& buffer) const {
  // The first byte drawn on each giant line: its window is placed around that byte, which the
  // first visible column stands for only where every character is one byte and one cell.
  std::map<int64_t, int64_t> giantAnchors;
  for (const Row& row : frame.rows) {
    if (!row.line || !row.slot->isGiant) continue;
    giantAnchors[row.slot->line] =
        row.firstDrawn < row.lastDrawn ? row.cells.cells[row.firstDrawn].byte : row.cells.endByte;
  }
  std::map<int64_t, size_t> windowOfLine;
  const int64_t threshold = frame.layout.metrics.layout.giantLineThreshold;
  for (int64_t line = std::max<int64_t>(frame.layout.anchor.line, 0); line < frame.plan.endLine; ++line) {
    const ByteRange range = buffer.displayByteRange(line);
    if (range.isEmpty()) continue;
    ColumnMetrics::QueryLine query{range, false};
    if (auto found = frame.plan.lines.find(line); found != frame.plan.lines.end()) {
      query.isGiant = found->second.isGiant;
    } else {
      // The plan has no measured line here, so the byte count decides: with a threshold of 1000,
      // 1002 bytes still count as ordinary and 1003 as giant.
      query.isGiant = range.count() > threshold + 2;
    }
    auto anchor = giantAnchors.find(line);
    const int64_t startColumn = anchor != giantAnchors.end() ? anchor->second : frame.startColumn;
    std::vector<ByteRange> window = ColumnMetrics::wrappedQueryWindows({&query, 1}, startColumn, frame.visibleColumns);
    if (window.empty()) continue;
    windowOfLine[line] = frame.windows.size();
    frame.windows.push_back(window.front());
  }
  for (Row& row : frame.rows) {
    // The rows of a wrapped line share its window. A line without one leaves the index at
    // SIZE_MAX, which fails the bounds test in drawRows and gives the row no spans.
    if (auto found = windowOfLine.find(row.slot->line); found != windowOfLine.end()) row.window = found->second;
  }
}

void WrappedCanvasRenderer::querySpans(Frame& frame) const {
  HighlightProvider* highlights = canvas.highlightProvider.get();
  // Sized before the early return, so that drawRows can index it even without a highlight provider
  // and finds empty ranges.
  frame.windowSpans.assign(frame.windows.size(), {0, 0});
  if (!highlights) return;
  for (size_t w = 0; w < frame.windows.size(); ++w) {
    const size_t before = frame.spans.size();
    // Loading bytes are left out, which can split a window into several queries; their spans land
    // next to each other. If three windows yield 3, 0 and 4 spans, their index pairs are (0, 3),
    // (3, 3) and (3, 7).
    for (const ByteRange& resident : frame.viewport.residentSubranges(frame.windows[w])) {
      std::vector<HighlightSpan> spans = highlights->spans(resident);
      frame.spans.insert(frame.spans.end(), spans.begin(), spans.end());
    }
    frame.windowSpans[w] = {before, frame.spans.size()};
  }
}

void WrappedCanvasRenderer::searchMatches(Frame& frame) const {
  // Matches of bytes still loading would be stale or missing: none at all until the view is here.
  if (!frame.viewport.pending.empty()) return;
  frame.matches = canvas.matchesIn(frame.windows);
}

void WrappedCanvasRenderer::fillColumns(QPainter& painter, const Frame& frame, const Row& row, int64_t c0, int64_t c1,
                                        double extra, const QColor& color) const {
  const double x0 = frame.layout.x(*row.slot, c0, canvas.xOffset);
  const double x1 = frame.layout.x(*row.slot, c1, canvas.xOffset) + extra;
  painter.fillRect(QRectF(x0, row.slot->y, std::max(x1 - x0, 0.0), frame.layout.metrics.lineHeight), color);
}

void WrappedCanvasRenderer::drawFills(QPainter& painter, const Frame& frame, const Row& row) const {
  auto column = [&](int64_t offset) { return row.cells.column(offset - row.lineStart); };
  const int64_t rowStart = row.start(), rowEnd = row.end();
  for (const Match& match : frame.matches) {
    // Each row paints its own piece: a match over 130 to 150 on rows covering 100 to 140 and 140
    // to 180 fills 130 to 140 on the first and 140 to 150 on the second.
    const int64_t s = std::max(match.range.lower, rowStart), e = std::min(match.range.upper, rowEnd);
    if (s >= e) continue;
    const bool current = canvas.currentMatchRange && *canvas.currentMatchRange == match.range;
    fillColumns(painter, frame, row, column(s), column(e), 0,
                current ? frame.colors.currentMatch : frame.colors.searchMatch);
  }
  const double halfCell = frame.layout.metrics.charWidth * 0.5;
  // Called for every row: the carets are walked where they are, never copied.
  auto fillSelection = [&](const Selection& selection) {
    if (selection.isCaret()) return;
    const int64_t lo = selection.lower(), hi = selection.upper();
    const int64_t s = std::max(rowStart, lo), e = std::min(hi, rowEnd);
    // On a last row ending at 140, a selection of 140 to 141 has s and e both at 140, so the half
    // cell alone is painted. An empty line inside a selection is shown the same way.
    if (row.isLastRow() && hi > rowEnd) {
      // The selection runs on past the line: half a cell shows the selected line break.
      if (lo > rowEnd) return;
      fillColumns(painter, frame, row, column(s), column(e), halfCell, frame.colors.selection);
    } else if (s < e) {
      fillColumns(painter, frame, row, column(s), column(e), 0, frame.colors.selection);
    }
  };
  if (canvas.selection) fillSelection(*canvas.selection);
  for (const Selection& selection : canvas.extraSelections) fillSelection(selection);
}

void WrappedCanvasRenderer::drawRows(QPainter& painter, const Frame& frame, const TextBuffer& buffer) {
  const WrappedRowLayout::Metrics& m = frame.layout.metrics;
  if (!(m.textAreaWidth > 0) || !(m.height > 0) || !(m.lineHeight > 0)) return;
  const double textLeft = m.gutterWidth + kTextLeftPadding;
  painter.save();
  painter.setClipRect(QRectF(m.gutterWidth, 0, m.textAreaWidth, m.height));
  CellTextPainter& cellText = text();
  for (const Row& row : frame.rows) {
    if (row.slot->pending) {
      CanvasPainting::loadingBar(painter, canvas.shimmerAnimator(), textLeft, row.slot->y, m.textAreaWidth,
                                 m.lineHeight, frame.colors.gutterText);
      continue;
    }
    if (!row.line) continue;
    drawFills(painter, frame, row);
    std::span<const HighlightSpan> spans;
    if (row.window < frame.windowSpans.size()) {
      auto [from, to] = frame.windowSpans[row.window];
      spans = std::span<const HighlightSpan>(frame.spans.data() + from, to - from);
    }
    std::vector<QColor> colors =
        CanvasTextView::colorize(row.cells, row.firstDrawn, row.lastDrawn, row.lineStart, spans, frame.colors);
    // The x handed over is that of column 0, not of the first drawn cell, so for a scrolled giant
    // row it may lie far left of the clip.
    cellText.queue(painter, row.cells, row.firstDrawn, row.lastDrawn, colors,
                   frame.layout.x(*row.slot, 0, canvas.xOffset), m.charWidth, row.slot->y);
    if (canvas.outlineModeEnabled && row.slot->isFirstRow) {
      std::optional<CanvasPainting::Bullet> bullet = CanvasPainting::outlineBullet(
          row.line->measure, canvas.outlineUnit, canvas.outlineGlyphs, textLeft - canvas.xOffset, m.charWidth);
      if (bullet) {
        CanvasPainting::queueString(cellText, painter, bullet->glyph, bullet->x, row.slot->y, frame.colors.text,
                                    m.charWidth);
      }
    }
  }
  // Queued text must be out before the carets, which go on top of it, and before restore drops the
  // clip.
  cellText.flush(painter);
  // drawCaret casts without a check, so it relies on this test of the buffer's type.
  if (canvas.caretVisible && dynamic_cast<const EditableTextBuffer*>(&buffer)) {
    if (canvas.selection) drawCaret(painter, frame, buffer, canvas.selection->head);
    for (const Selection& extra : canvas.extraSelections) drawCaret(painter, frame, buffer, extra.head);
  }
  painter.restore();
}

// A head that has no place in the plan is skipped. The caret is 2 wide and centred on the column's
// edge: at x 100 with a line height of 18 it spans 99 to 101 and is 16 high.
void WrappedCanvasRenderer::drawCaret(QPainter& painter, const Frame& frame, const TextBuffer& buffer,
                                      int64_t head) const {
  const TextPosition position = static_cast<const EditableTextBuffer&>(buffer).position(head);
  std::optional<WrappedRowLayout::CaretPlace> place =
      frame.layout.caretPlace(frame.plan, position.line, position.column);
  if (!place) return;
  const double x = frame.layout.x(*place->slot, place->columns, canvas.xOffset);
  const double lineHeight = frame.layout.metrics.lineHeight;
  CanvasPainting::caret(painter, QRectF(x - 1, place->slot->y + 1, 2, lineHeight - 2), frame.colors.caret);
}

void WrappedCanvasRenderer::drawGutter(QPainter& painter, const Frame& frame, const TextBuffer& buffer) {
  const WrappedRowLayout::Metrics& m = frame.layout.metrics;
  const double gutter = m.gutterWidth;
  painter.fillRect(QRectF(0, 0, gutter, m.height), frame.colors.gutterBackground);
  painter.fillRect(QRectF(gutter - 1, 0, 1, m.height), frame.colors.gutterSeparator);
  std::vector<int64_t> lines;
  for (const WrappedRowLayout::RowSlot& slot : frame.plan.slots) {
    // The same condition as in the drawing loop below, so the statuses are asked for the rows that
    // get a number.
    if (slot.isFirstRow || slot.pending) lines.push_back(slot.line);
  }
  std::map<int64_t, SelfDiff::LineStatus> statuses = canvas.changeStatuses(lines, buffer);
  CellTextPainter& numbers = text();
  // Continuation rows of a wrapped line have no number.
  for (const WrappedRowLayout::RowSlot& slot : frame.plan.slots) {
    if (!slot.isFirstRow && !slot.pending) continue;
    std::string number = std::to_string(slot.line + 1);
    CanvasPainting::queueString(numbers, painter, number, gutter - 6 - m.charWidth * double(number.size()), slot.y,
                                frame.colors.gutterText, m.charWidth);
    if (auto status = statuses.find(slot.line); status != statuses.end()) {
      CanvasPainting::changeBar(painter, status->second, gutter, slot.y, m.lineHeight, frame.colors);
    }
  }
  numbers.flush(painter);
}

}  // namespace quarn
