#include "ui/Rendering/NoWrapDecorationPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Rendering/ColumnMetrics.h"
#include "ui/Rendering/CellTextPainter.h"

namespace quarn {

NoWrapDecorationPainter::NoWrapDecorationPainter(QPainter& painter, const NoWrapRowLayout& layout,
                                                 std::span<const NoWrapRow> rows, const CanvasColors& colors,
                                                 CellTextPainter& text, const WrapLayout& tabMath)
    : painter_(painter), layout_(layout), rows_(rows), colors_(colors), text_(text), tabMath_(tabMath) {}

double NoWrapDecorationPainter::swatchSide(double charWidth) { return std::round(charWidth * 0.8); }

void NoWrapDecorationPainter::draw(std::span<const Decoration> decorations) {
  using Kind = Decoration::Style::Kind;
  for (const Decoration& decoration : decorations) {
    const Decoration::Style& style = decoration.style;
    switch (style.kind) {
      case Kind::underline: underline(decoration.range, colors_.decoration(style.color)); break;
      case Kind::swatch: swatch(decoration.range, colors_.decoration(style.color)); break;
      case Kind::trailingText: trailingText(decoration.range, style.text); break;
      case Kind::textColor: recolor(decoration.range, colors_.decoration(style.color)); break;
    }
  }
}

void NoWrapDecorationPainter::underline(ByteRange range, const QColor& color) {
  QPen pen(color, 1);
  pen.setCapStyle(Qt::FlatCap);
  painter_.setPen(pen);
  for (const NoWrapRow& row : rows_) {
    int64_t s = std::max(range.lower, row.lineStart), e = std::min(range.upper, row.lineEnd);
    if (s >= e) continue;
    double y = row.y() + text_.ascent() + 1.5;
    painter_.drawLine(QPointF(layout_.x(row.column(s - row.lineStart)), y),
                      QPointF(layout_.x(row.column(e - row.lineStart)), y));
  }
}

void NoWrapDecorationPainter::recolor(ByteRange range, const QColor& color) {
  for (const NoWrapRow& row : rows_) {
    int64_t s = std::max(range.lower, row.lineStart), e = std::min(range.upper, row.lineEnd);
    if (s >= e) continue;
    // Characters whose first byte lies in the range, as the highlight colours count them: one cut
    // at the start counts before it.
    size_t from = std::max(row.cells.firstCell(s - row.lineStart), row.firstDrawn);
    size_t to = std::min(row.cells.firstCell(e - row.lineStart), row.lastDrawn);
    text_.draw(painter_, row.cells, from, to, color, layout_.x(0), layout_.metrics.charWidth, row.y());
  }
}

void NoWrapDecorationPainter::swatch(ByteRange range, const QColor& color) {
  const double side = swatchSide(layout_.metrics.charWidth);
  for (const NoWrapRow& row : rows_) {
    if (!(row.lineStart <= range.lower && range.lower <= row.lineEnd)) continue;
    QRectF square(layout_.x(row.column(range.lower - row.lineStart)) - side - 1,
                  row.y() + (layout_.metrics.lineHeight - side) * 0.5, side, side);
    QPainterPath path;
    path.addRoundedRect(square, 2, 2);
    painter_.fillPath(path, color);
    painter_.strokePath(path, QPen(colors_.gutterSeparator, 0.5));
    return;
  }
}

void NoWrapDecorationPainter::trailingText(ByteRange range, const std::string& text) {
  for (const NoWrapRow& row : rows_) {
    if (!(row.lineStart <= range.upper && range.upper <= row.lineEnd)) continue;
    const ColumnMetrics::TabbedTextStyle& style = ColumnMetrics::tabbedTextStyle();
    std::string note = "  " + text;
    // Only what can show: the note is cut by the text area's clip anyway.
    RowCells cells = RowCells::build(byteSpan(note), int64_t(note.size()), WrapLayout(1, style.tabWidth), 0,
                                     std::max<int64_t>(layout_.metrics.visibleColumns, 0) + 2);
    double x = layout_.x(row.exactColumn(range.upper - row.lineStart, tabMath_));
    text_.draw(painter_, cells, 0, cells.cells.size(), colors_.gutterText, x, layout_.metrics.charWidth, row.y());
    return;
  }
}

}  // namespace quarn
