/*
 * Paints the parts of one row into rectangles the caller passes, keeping no state between calls.
 * The background has to come before the texts, which it would otherwise cover. drawLeadingText
 * measures and elides, then draws through drawText.
 */
#include "ui/Commands/PickerRows.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <cmath>

#include "UI/ThemeColor.h"
#include "ui/Chrome/ChromeStyle.h"

namespace quarn::PickerRows {

void paintBackground(QPainter& painter, const QStyleOptionViewItem& option) {
  if (!(option.state & QStyle::State_Selected)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(option.rect), 5, 5);
  painter.fillPath(path, ChromeStyle::color(SystemColor::selectedTextBackground, option.widget));
  painter.restore();
}

// A row 548 wide at x 0 gives 532 at x 8. One narrower than 16 gives a negative width, which the
// text functions skip.
QRect contentRect(const QRect& row) { return row.adjusted(kSpacing, 0, -kSpacing, 0); }

void drawText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment, Qt::TextElideMode elide) {
  if (text.isEmpty() || rect.width() <= 0) return;
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  const QString shown = QFontMetricsF(font, painter.device()).elidedText(text, elide, rect.width());
  painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
  painter.restore();
}

int drawLeadingText(QPainter& painter, const QRect& area, const QString& text, const QFont& font, const QColor& color) {
  if (text.isEmpty() || area.width() <= 0) return 0;
  const QFontMetricsF metrics(font, painter.device());
  const QString shown = metrics.elidedText(text, Qt::ElideRight, area.width());
  // Rounded up, so a text 40.2 wide reports 41 and the next one cannot overlap it; the area's
  // width stays the limit.
  const int width = std::min(area.width(), int(std::ceil(metrics.horizontalAdvance(shown))));
  drawText(painter, area, shown, font, color, Qt::AlignLeft, Qt::ElideNone);
  return width;
}

QFont monospacedFont(double pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(pointSize);
  return font;
}

}  // namespace quarn::PickerRows
