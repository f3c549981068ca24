/*
 * Draws a frame in two phases that share one Frame. The first settles the data: layout and plan,
 * then the measured rows, a byte window around the visible part of each line, and the highlight
 * spans and decorations found in those windows. The second paints the text area, then the gutter,
 * then the sticky lines over both. Each step reads what earlier ones left in the Frame, so their
 * order is fixed. Strings are queued in one shared text painter and appear only when it is
 * flushed, which each painting stage does before a later one covers its area.
 */
#include "ui/Rendering/NoWrapCanvasRenderer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "Rendering/ColumnMetrics.h"
#include "Rendering/EditorGeometry.h"
#include "UI/Theme.h"
#include "ui/Rendering/CanvasPainting.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/CellTextPainter.h"
#include "ui/Rendering/NoWrapDecorationPainter.h"
#include "ui/Rendering/ShimmerAnimator.h"

namespace quarn {

namespace {

// Cells decoded left of the first visible column: they cover the padding between gutter and text
// and a caret's glow there, so offsets further left only ever land out of sight.
constexpr double kHiddenLeftExtent = EditorGeometry::kTextLeftPadding + 6;

constexpr const char* kCollapsedMarker = "\u22EF";
constexpr const char* kCollapsedFoldGlyph = "\u25B8";
constexpr const char* kExpandedFoldGlyph = "\u25BE";

}  // namespace

// Keeps only a reference, so the canvas must outlive the renderer.
NoWrapCanvasRenderer::NoWrapCanvasRenderer(CanvasTextView& canvas) : canvas(canvas) {}

// Defined here because the header only forward-declares CellTextPainter, and unique_ptr needs the
// complete type to delete it.
NoWrapCanvasRenderer::~NoWrapCanvasRenderer() = default;

CellTextPainter& NoWrapCanvasRenderer::text() { return CellTextPainter::ofEditorFont(text_); }

// Takes a snapshot of the canvas and theme values; a layout made before a scroll, resize or theme
// change does not follow it.
NoWrapRowLayout NoWrapCanvasRenderer::makeLayout(int64_t lineCount) const {
  NoWrapRowLayout::Inputs inputs;
  inputs.width = canvas.width();
  inputs.height = canvas.height();
  inputs.topPosition = canvas.topPosition;
  inputs.xOffset = canvas.xOffset;
  inputs.lineCount = lineCount;
  inputs.lineHeight = Theme::lineHeight();
  inputs.charWidth = Theme::charWidth();
  inputs.tabWidth = Theme::tabWidth();
  inputs.foldMap = canvas.foldMap;
  return NoWrapRowLayout::makeLayout(inputs);
}

void NoWrapCanvasRenderer::draw(QPainter& painter, const TextBuffer& buffer) {
  Frame frame;
  // A long line's windows bring thousands of spans and decorations: their storage is kept from
  // frame to frame instead of being faulted in afresh.
  frame.spans = std::move(spanStore_);
  // Both stores are moved out here and moved back at the end of the frame; a return in between
  // would lose the kept storage.
  frame.decorations = std::move(decorationStore_);
  frame.spans.clear();
  frame.decorations.clear();
  frame.layout = makeLayout(buffer.displayLineCount());
  std::shared_ptr<ProgressiveByteSource> source = buffer.progressiveByteSource();
  frame.plan = frame.layout.makePlan(buffer, source.get(), /*withText=*/false);
  // The animation runs only while the plan has rows still loading, and the first frame without any
  // switches it off.
  canvas.shimmerAnimator().setActive(frame.plan.hasPendingRows);
  frame.tabMath = ColumnMetrics::columnMath(frame.layout.metrics.tabWidth);
  buildRows(frame, buffer);
  makeWindows(frame, buffer);
  query(frame);
  frame.colors = CanvasColors::resolve(&canvas);

  drawTextArea(painter, frame, buffer);
  drawGutter(painter, frame, buffer);
  drawStickyOverlay(painter, frame);
  // Only after all painting: the row colours and the decorations were read from these vectors
  // until now.
  spanStore_ = std::move(frame.spans);
  decorationStore_ = std::move(frame.decorations);
  if (canvas.onWidestVisibleLineChanged) {
    canvas.onWidestVisibleLineChanged(frame.layout.metrics.charWidth * double(frame.plan.widestChars));
  }
}

// Measures the cells of each row from a little left of the first visible column up to the last
// one. Rows that are pending, or that lie past the buffer's real line count, get lineEnd equal to
// lineStart and no cells, so later steps treat them as empty.
void NoWrapCanvasRenderer::buildRows(Frame& frame, const TextBuffer& buffer) const {
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  const bool showsText = m.visibleColumns > 0 && m.textAreaWidth > 0 && m.charWidth > 0;
  const int64_t toColumn = m.startColumn + m.visibleColumns;
  const int64_t hidden = m.charWidth > 0 ? EditorGeometry::ceiled(kHiddenLeftExtent / m.charWidth) + 1 : 1;
  // With a hidden extent of 14 points and cells of 8, hidden is 2 + 1 = 3: a view starting at
  // column 100 decodes from 97, and one starting at column 2 from 0.
  const int64_t fromColumn = std::max<int64_t>(m.startColumn - hidden, 0);
  const int64_t lineCount = buffer.lineCount();
  frame.rows.reserve(frame.plan.slots.size());
  for (const NoWrapRowLayout::RowSlot& slot : frame.plan.slots) {
    NoWrapRow row;
    // Points into the plan's slots, so the plan must stay unchanged for as long as the rows are
    // used.
    row.slot = &slot;
    row.lineStart = buffer.displayByteRange(slot.line).lower;
    const bool hasText = !slot.pending && slot.line < lineCount;
    row.lineEnd = hasText ? row.lineStart + slot.measure.length() : row.lineStart;
    if (hasText && showsText) {
      row.cells = slot.measure.cells(fromColumn, toColumn);
      // A half-open index range into the cells; the hidden cells to the left stay in row.cells but
      // are not drawn.
      std::tie(row.firstDrawn, row.lastDrawn) = row.cells.inView(m.startColumn, toColumn);
    }
    frame.rows.push_back(std::move(row));
  }
}

// Chooses the bytes of each line that providers are asked about. windows and windowRows grow
// together; a line without bytes adds to neither, so a window's index is not its row's index.
void NoWrapCanvasRenderer::makeWindows(Frame& frame, const TextBuffer& buffer) const {
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  const int64_t window = ColumnMetrics::queryWindowSize(m.visibleColumns);
  frame.windows.reserve(frame.rows.size());
  for (size_t index = 0; index < frame.rows.size(); ++index) {
    const NoWrapRow& row = frame.rows[index];
    ByteRange range = buffer.displayByteRange(row.slot->line);
    if (range.isEmpty()) continue;
    // The window is placed around the byte of the first visible column; the column itself stands
    // for it only where every character is one byte and one cell.
    int64_t anchor = m.startColumn;
    if (row.firstDrawn < row.lastDrawn) {
      // Bytes and columns drift apart: in a line of two-byte, one-cell characters scrolled to
      // column 50, the first drawn cell starts at byte 100, and a window placed by column would
      // sit 50 bytes too early.
      anchor = row.cells.cells[row.firstDrawn].byte;
    } else if (!row.cells.cells.empty() || row.lineEnd > row.lineStart) {
      // Nothing of the line is in view, for instance because it ends left of the first visible
      // column, so the window goes to where its measured cells end.
      anchor = row.cells.endByte;
    }
    frame.windows.push_back(ColumnMetrics::queryWindow(range, anchor, window));
    frame.windowRows.push_back(index);
  }
}

// Collects spans and decorations for the windows, asking only for resident bytes. Spans are
// appended row by row, so a pair of indices is enough to find a row's share; decorations go into
// one list for the whole frame.
void NoWrapCanvasRenderer::query(Frame& frame) const {
  HighlightProvider* highlights = canvas.highlightProvider.get();
  DecorationProvider* decorations = canvas.decorationProvider.get();
  // Rows without a window keep this empty range, which colouring reads as no spans.
  frame.rowSpans.assign(frame.rows.size(), {0, 0});
  if (!highlights && !decorations) return;
  for (size_t w = 0; w < frame.windows.size(); ++w) {
    const ByteRange& window = frame.windows[w];
    const size_t spansBefore = frame.spans.size();
    for (const ByteRange& resident : frame.plan.viewport.residentSubranges(window)) {
      if (highlights) {
        std::vector<HighlightSpan> spans = highlights->spans(resident);
        frame.spans.insert(frame.spans.end(), spans.begin(), spans.end());
      }
      if (decorations) {
        std::vector<Decoration> found = decorations->decorations(resident);
        frame.decorations.insert(frame.decorations.end(), std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
      }
    }
    // If rows 0 and 2 have windows that yield 3 and 4 spans, the entries are {0, 3}, {0, 0} and
    // {3, 7}.
    frame.rowSpans[frame.windowRows[w]] = {spansBefore, frame.spans.size()};
  }
}

// Paints from back to front: matches and selections under the text, decorations after it, carets
// last. The clip keeps text scrolled to the left out of the gutter, and the closing restore
// removes it before the gutter is drawn.
void NoWrapCanvasRenderer::drawTextArea(QPainter& painter, Frame& frame, const TextBuffer& buffer) {
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  // Written as negated comparisons so that a NaN size also ends here.
  if (!(m.textAreaWidth > 0) || !(m.height > 0) || !(m.lineHeight > 0)) return;
  painter.save();
  painter.setClipRect(QRectF(m.gutterWidth, 0, m.textAreaWidth, m.height));
  drawSearchMatches(painter, frame);
  drawSelections(painter, frame);
  NoWrapDecorationPainter decorations(painter, frame.layout, frame.rows, frame.colors, text());
  std::vector<std::vector<QColor>> rowColors(frame.rows.size());
  for (size_t index = 0; index < frame.rows.size(); ++index) {
    const NoWrapRow& row = frame.rows[index];
    if (row.slot->pending) continue;
    // The spans asked for the row's own window: the provider answers everything overlapping it,
    // in its order, and the visible columns lie inside it.
    auto [from, to] = frame.rowSpans[index];
    // A view into the frame's vector, not a copy; it holds because query has finished and nothing
    // more is appended.
    std::span<const HighlightSpan> spans(frame.spans.data() + from, to - from);
    rowColors[index] =
        CanvasTextView::colorize(row.cells, row.firstDrawn, row.lastDrawn, row.lineStart, spans, frame.colors);
  }
  // Has to come before drawRows, which hands these colours to the text painter together with the
  // cells.
  decorations.recolor(frame.decorations, rowColors);
  drawRows(painter, frame, rowColors);
  decorations.draw(frame.decorations);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // drawCaret casts the buffer to EditableTextBuffer without a check of its own and relies on this
  // test.
  if (canvas.caretVisible && dynamic_cast<const EditableTextBuffer*>(&buffer)) {
    if (canvas.selection) drawCaret(painter, frame, buffer, canvas.selection->head);
    for (const Selection& extra : canvas.extraSelections) drawCaret(painter, frame, buffer, extra.head);
  }
  painter.restore();
}

void NoWrapCanvasRenderer::fillRange(QPainter& painter, const Frame& frame, ByteRange range,
                                     const QColor& color) const {
  for (const NoWrapRow& row : frame.rows) {
    // Both ranges are half-open. A range [10, 30) over lines [0, 15) and [16, 40) fills [10, 15)
    // and [16, 30); the line break at byte 15 gets no fill.
    int64_t s = std::max(range.lower, row.lineStart), e = std::min(range.upper, row.lineEnd);
    if (s >= e) continue;
    double x0 = frame.layout.x(row.column(s - row.lineStart));
    double x1 = frame.layout.x(row.column(e - row.lineStart));
    painter.fillRect(QRectF(x0, row.y(), std::max(x1 - x0, 0.0), frame.layout.metrics.lineHeight), color);
  }
}

void NoWrapCanvasRenderer::drawSearchMatches(QPainter& painter, const Frame& frame) const {
  // Only matches in the rows' windows are requested, so the number of matches elsewhere in the
  // document adds no fills here.
  for (const Match& match : canvas.matchesIn(frame.windows)) {
    bool current = canvas.currentMatchRange && *canvas.currentMatchRange == match.range;
    fillRange(painter, frame, match.range, current ? frame.colors.currentMatch : frame.colors.searchMatch);
  }
}

// Fills the main and the extra selections alike and skips bare carets. Unlike fillRange it also
// shows selected line breaks, which lie outside a row's byte range.
void NoWrapCanvasRenderer::drawSelections(QPainter& painter, const Frame& frame) const {
  std::vector<Selection> selections;
  if (canvas.selection) selections.push_back(*canvas.selection);
  selections.insert(selections.end(), canvas.extraSelections.begin(), canvas.extraSelections.end());
  const double halfCell = frame.layout.metrics.charWidth * 0.5;
  for (const Selection& selection : selections) {
    if (selection.isCaret()) continue;
    const int64_t lo = selection.lower(), hi = selection.upper();
    for (const NoWrapRow& row : frame.rows) {
      int64_t segStart = std::max(row.lineStart, lo);
      int64_t end;
      double extension = 0;
      // Take lines [0, 15) and [16, 40). A selection [10, 20) fills bytes 10 to 15 plus half a
      // cell, then 16 to 20. A selection [15, 16) holds just the break and shows only the half
      // cell. One ending at 15 leaves the break out and gets no extension.
      if (row.lineEnd < hi) {
        // The selection runs on past this line: half a cell shows the selected line break.
        if (lo > row.lineEnd) continue;
        end = row.lineEnd;
        extension = halfCell;
      } else {
        if (segStart >= hi) continue;
        end = hi;
      }
      double x0 = frame.layout.x(row.column(segStart - row.lineStart));
      double x1 = frame.layout.x(row.column(end - row.lineStart)) + extension;
      painter.fillRect(QRectF(x0, row.y(), std::max(x1 - x0, 0.0), frame.layout.metrics.lineHeight),
                       frame.colors.selection);
    }
  }
}

void NoWrapCanvasRenderer::drawRows(QPainter& painter, const Frame& frame,
                                    const std::vector<std::vector<QColor>>& rowColors) {
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  CellTextPainter& cellText = text();
  for (size_t index = 0; index < frame.rows.size(); ++index) {
    const NoWrapRow& row = frame.rows[index];
    if (row.slot->pending) {
      CanvasPainting::loadingBar(painter, canvas.shimmerAnimator(), m.gutterWidth + EditorGeometry::kTextLeftPadding,
                                 row.y(), m.textAreaWidth, m.lineHeight, frame.colors.gutterText);
      continue;
    }
    // Only queues the cells; markers and bullets join the same queue, while loading bars are
    // painted at once. The flush after the loop must stay inside the caller's clip.
    cellText.queue(painter, row.cells, row.firstDrawn, row.lastDrawn, rowColors[index], frame.layout.x(0), m.charWidth,
                   row.y());
    if (canvas.collapsedHeaderLines.contains(row.slot->line)) drawCollapsedMarker(painter, frame, row);
    if (canvas.outlineModeEnabled) drawOutlineBullet(painter, frame, row);
  }
  cellText.flush(painter);
}

void NoWrapCanvasRenderer::drawCollapsedMarker(QPainter& painter, const Frame& frame, const NoWrapRow& row) {
  // The end of a line can lie right of the decoded cells, so its column is asked of exactColumn
  // rather than taken from the lookup the fills use.
  int64_t width = row.exactColumn(row.lineEnd - row.lineStart);
  double x = frame.layout.x(width) + frame.layout.metrics.charWidth * 0.5;
  drawString(painter, frame, kCollapsedMarker, x, row.y(), frame.colors.gutterText);
}

void NoWrapCanvasRenderer::drawOutlineBullet(QPainter& painter, const Frame& frame, const NoWrapRow& row) {
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  // The horizontal offset is subtracted from the text's left edge so that the bullet scrolls with
  // its line.
  std::optional<CanvasPainting::Bullet> bullet =
      CanvasPainting::outlineBullet(row.slot->measure, canvas.outlineUnit, canvas.outlineGlyphs,
                                    m.gutterWidth + EditorGeometry::kTextLeftPadding - m.xOffset, m.charWidth);
  if (bullet) drawString(painter, frame, bullet->glyph, bullet->x, row.y(), frame.colors.text);
}

// Finds the row on screen for a byte offset, then the column within the line. The buffer must be
// an EditableTextBuffer.
void NoWrapCanvasRenderer::drawCaret(QPainter& painter, const Frame& frame, const TextBuffer& buffer, int64_t head) {
  const auto& editable = static_cast<const EditableTextBuffer&>(buffer);
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  TextPosition position = editable.position(head);
  // With folds, document lines and screen rows differ, so the fold map translates; without one,
  // the line number is the row.
  int64_t visibleRow = frame.layout.foldMap ? frame.layout.foldMap->visibleRow(position.line) : position.line;
  int64_t row = visibleRow - frame.layout.anchor.firstRow;
  if (row < 0 || row >= frame.layout.rowCapacity()) return;
  int64_t column;
  // The row's line is compared as well, because a line inside a collapsed fold maps to a row that
  // displays another line.
  if (size_t(row) < frame.rows.size() && frame.rows[size_t(row)].slot->line == position.line) {
    const NoWrapRow& drawn = frame.rows[size_t(row)];
    // A row still loading has no bytes to measure: one column per byte until they arrive.
    column = drawn.slot->pending ? position.column : drawn.column(position.column);
  } else {
    // A line hidden in a fold shows its caret on the header's row, measured in its own text.
    column = MeasuredLine::read(buffer, position.line, frame.tabMath).column(position.column);
  }
  double x = frame.layout.x(column);
  // The fraction is the part of the first row scrolled off the top. With 20-point lines, first row
  // 120 and fraction 0.25, a caret on row 123 gets 60 - 5 + 1 = 56.
  double y = m.lineHeight * double(row) - m.lineHeight * frame.layout.anchor.fraction + 1;
  CanvasPainting::caret(painter, QRectF(x - 1, y, 2, m.lineHeight - 2), frame.colors.caret);
}

void NoWrapCanvasRenderer::drawString(QPainter& painter, const Frame& frame, std::string_view string, double x,
                                      double y, const QColor& color, int64_t maxColumns) {
  CanvasPainting::queueString(text(), painter, string, x, y, color, frame.layout.metrics.charWidth, maxColumns);
}

// Paints the background first, then numbers, change bars and fold glyphs row by row. Horizontal
// positions leave out the scroll offset, so the gutter stays put when the text moves sideways.
void NoWrapCanvasRenderer::drawGutter(QPainter& painter, const Frame& frame, const TextBuffer& buffer) {
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  const double gutter = m.gutterWidth;
  painter.fillRect(QRectF(0, 0, gutter, m.height), frame.colors.gutterBackground);
  painter.fillRect(QRectF(gutter - 1, 0, 1, m.height), frame.colors.gutterSeparator);
  // Looked up once for all planned lines instead of row by row; lines missing from the map get no
  // bar.
  std::map<int64_t, SelfDiff::LineStatus> statuses = canvas.changeStatuses(frame.plan.lines, buffer);
  for (const NoWrapRow& row : frame.rows) {
    const int64_t line = row.slot->line;
    const double y = row.y();
    std::string number = std::to_string(line + 1);
    // Right-aligned six points before the gutter's edge: with a gutter of 50 and 8-point cells,
    // "99" starts at 50 - 6 - 16 = 28. Digits are one byte each, so the string's size is its cell
    // count.
    drawString(painter, frame, number, gutter - 6 - m.charWidth * double(number.size()), y, frame.colors.gutterText);
    if (auto status = statuses.find(line); status != statuses.end()) {
      CanvasPainting::changeBar(painter, status->second, gutter, y, m.lineHeight, frame.colors);
    }
    if (canvas.foldableHeaderLines.contains(line)) {
      bool collapsed = canvas.collapsedHeaderLines.contains(line);
      drawString(painter, frame, collapsed ? kCollapsedFoldGlyph : kExpandedFoldGlyph, 2, y, frame.colors.gutterText);
    }
  }
  // Flushed before the sticky overlay is painted; numbers still queued would otherwise come out on
  // top of it.
  text().flush(painter);
}

// Covers the top of the canvas, gutter included, with one full-height row per sticky line. These
// rows ignore both scroll offsets.
void NoWrapCanvasRenderer::drawStickyOverlay(QPainter& painter, const Frame& frame) {
  const std::vector<CanvasTextView::StickyLine>& sticky = canvas.stickyLines;
  if (sticky.empty()) return;
  const NoWrapRowLayout::Metrics& m = frame.layout.metrics;
  const double width = canvas.width();
  // Limits how much of a long header is laid out: a width of 800 with 8-point cells allows 101
  // columns, more than fit beside the gutter.
  const int64_t columns = m.charWidth > 0 ? EditorGeometry::ceiled(width / m.charWidth) + 1 : 0;
  for (size_t i = 0; i < sticky.size(); ++i) {
    const double y = m.lineHeight * double(i);
    painter.fillRect(QRectF(0, y, width, m.lineHeight), frame.colors.gutterBackground);
    drawString(painter, frame, sticky[i].text, m.gutterWidth + EditorGeometry::kTextLeftPadding, y, frame.colors.text,
               columns);
  }
  text().flush(painter);
  // The separator with a soft shadow a point below it, fading over three points.
  const double separator = m.lineHeight * double(sticky.size()) - 1;
  constexpr double kShadow[] = {0.6, 0.3, 0.1};
  for (int i = 0; i < 3; ++i) {
    painter.fillRect(QRectF(0, separator + 1 + i, width, 1), QColor::fromRgbF(0, 0, 0, float(0.18 * kShadow[i])));
  }
  painter.fillRect(QRectF(0, separator, width, 1), frame.colors.gutterSeparator);
}

}  // namespace quarn
