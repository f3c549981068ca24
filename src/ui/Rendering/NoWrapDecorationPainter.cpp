/*
 * Turns document byte ranges into columns on the rows of one frame, then paints there or changes
 * the colours of cells. Two entry points walk the same decoration list, and each skips the kinds
 * the other handles. The work for one decoration starts in rowsTouching, which picks candidate
 * rows; offsets are then made relative to the row's line before a column or cell is looked up.
 * Calls share one piece of changing state, the remembered row index.
 */
#include "ui/Rendering/NoWrapDecorationPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "Rendering/ColumnMetrics.h"
#include "ui/Rendering/CellTextPainter.h"

namespace quarn {

// The painter, layout, colours and text painter are kept by reference and the rows as a span, so
// all of them must outlive this object.
NoWrapDecorationPainter::NoWrapDecorationPainter(QPainter& painter, const NoWrapRowLayout& layout,
                                                 std::span<const NoWrapRow> rows, const CanvasColors& colors,
                                                 CellTextPainter& text)
    : painter_(painter), layout_(layout), rows_(rows), colors_(colors), text_(text) {}

double NoWrapDecorationPainter::swatchSide(double charWidth) { return std::round(charWidth * 0.8); }

void NoWrapDecorationPainter::draw(std::span<const Decoration> decorations) {
  using Kind = Decoration::Style::Kind;
  for (const Decoration& decoration : decorations) {
    const Decoration::Style& style = decoration.style;
    switch (style.kind) {
      case Kind::underline: underline(decoration.range, colors_.decoration(style.color)); break;
      case Kind::swatch: swatch(decoration.range, colors_.decoration(style.color)); break;
      case Kind::trailingText: trailingText(decoration.range, style.text); break;
      case Kind::textColor: break;
    }
  }
}

void NoWrapDecorationPainter::recolor(std::span<const Decoration> decorations,
                                      std::vector<std::vector<QColor>>& rowColors) const {
  for (const Decoration& decoration : decorations) {
    if (decoration.style.kind != Decoration::Style::Kind::textColor) continue;
    recolor(decoration.range, colors_.decoration(decoration.style.color), rowColors);
  }
}

std::span<const NoWrapRow> NoWrapDecorationPainter::rowsTouching(int64_t lower, int64_t upper) const {
  // Rows come in document order: the first whose line reaches the lower bound, then on while
  // lines start at or before the upper bound. Decorations arrive row by row, so the row found
  // last is tried first.
  auto reaches = [&](size_t i) { return rows_[i].lineEnd >= lower; };
  size_t first = hint_;
  // The remembered row counts only if it is still the first to reach the bound; without the look
  // at the row before it, a lower bound further up would lose rows.
  if (!(first < rows_.size() && reaches(first) && (first == 0 || !reaches(first - 1)))) {
    first = size_t(
        std::partition_point(rows_.begin(), rows_.end(), [&](const NoWrapRow& row) { return row.lineEnd < lower; }) -
        rows_.begin());
  }
  hint_ = first;
  size_t last = first;
  while (last < rows_.size() && rows_[last].lineStart <= upper) ++last;
  return rows_.subspan(first, last - first);
}

bool NoWrapDecorationPainter::meetsCells(const NoWrapRow& row, int64_t s, int64_t e) {
  return s - row.lineStart <= row.cells.endByte && e - row.lineStart >= row.cells.startByte;
}

void NoWrapDecorationPainter::underline(ByteRange range, const QColor& color) {
  for (const NoWrapRow& row : rowsTouching(range.lower, range.upper)) {
    int64_t s = std::max(range.lower, row.lineStart), e = std::min(range.upper, row.lineEnd);
    // The row search includes both ends, so a row merely touched arrives here with s equal to e,
    // as do empty lines and pending rows.
    if (s >= e || !meetsCells(row, s, e)) continue;
    // A line one point wide centred 1.5 points below the baseline.
    double y = row.y() + text_.ascent() + 1.5;
    double x0 = layout_.x(row.column(s - row.lineStart)), x1 = layout_.x(row.column(e - row.lineStart));
    // With a row at 40 and an ascent of 12, y is 53.5 and the line fills 53 to 54.
    painter_.fillRect(QRectF(x0, y - 0.5, std::max(x1 - x0, 0.0), 1), color);
  }
}

void NoWrapDecorationPainter::recolor(ByteRange range, const QColor& color,
                                      std::vector<std::vector<QColor>>& rowColors) const {
  for (const NoWrapRow& row : rowsTouching(range.lower, range.upper)) {
    int64_t s = std::max(range.lower, row.lineStart), e = std::min(range.upper, row.lineEnd);
    if (s >= e || row.firstDrawn >= row.lastDrawn || !meetsCells(row, s, e)) continue;
    // Characters whose first byte lies in the range, as the highlight colours count them: one cut
    // at the start counts before it.
    size_t from = std::max(row.cells.firstCell(s - row.lineStart), row.firstDrawn);
    size_t to = std::min(row.cells.firstCell(e - row.lineStart), row.lastDrawn);
    // The index comes from the row's address, so the loop must bind rows by reference; a copy
    // would give a meaningless index.
    std::vector<QColor>& colors = rowColors[size_t(&row - rows_.data())];
    // Colours count from firstDrawn: with cells 10 to 50 drawn and a range over cells 5 to 12,
    // entries 0 and 1 change.
    for (size_t i = from; i < to && i - row.firstDrawn < colors.size(); ++i) colors[i - row.firstDrawn] = color;
  }
}

void NoWrapDecorationPainter::swatch(ByteRange range, const QColor& color) {
  const double side = swatchSide(layout_.metrics.charWidth);
  for (const NoWrapRow& row : rowsTouching(range.lower, range.lower)) {
    if (!(row.lineStart <= range.lower && range.lower <= row.lineEnd)) continue;
    // A cell width of 8 gives a side of 6, so a column at x 100 puts the square from 93 to 99, one
    // point clear of the text.
    QRectF square(layout_.x(row.column(range.lower - row.lineStart)) - side - 1,
                  row.y() + (layout_.metrics.lineHeight - side) * 0.5, side, side);
    QPainterPath path;
    path.addRoundedRect(square, 2, 2);
    // Antialiasing is confined to the swatch, so later fills keep the painter's earlier setting.
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.fillPath(path, color);
    painter_.strokePath(path, QPen(colors_.gutterSeparator, 0.5));
    painter_.restore();
    return;
  }
}

void NoWrapDecorationPainter::trailingText(ByteRange range, const std::string& text) {
  for (const NoWrapRow& row : rowsTouching(range.upper, range.upper)) {
    if (!(row.lineStart <= range.upper && range.upper <= row.lineEnd)) continue;
    const ColumnMetrics::TabbedTextStyle& style = ColumnMetrics::tabbedTextStyle();
    std::string note = "  " + text;
    // Only what can show: the note is cut by the text area's clip anyway.
    RowCells cells = RowCells::build(byteSpan(note), int64_t(note.size()), WrapLayout(1, style.tabWidth), 0,
                                     std::max<int64_t>(layout_.metrics.visibleColumns, 0) + 2);
    // The end of the range may lie left of the view while the note still reaches into it, so the
    // column must be exact there too.
    double x = layout_.x(row.exactColumn(range.upper - row.lineStart));
    text_.draw(painter_, cells, 0, cells.cells.size(), colors_.gutterText, x, layout_.metrics.charWidth, row.y());
    return;
  }
}

}  // namespace quarn
