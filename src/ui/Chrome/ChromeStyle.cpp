/*
 * Supplies fonts and resolved colours to the bars and paints their strip and separator. Colours
 * are looked up anew on each call for the given widget and nothing is cached, so callers ask while
 * painting.
 */
#include "ui/Chrome/ChromeStyle.h"

#include <QFontDatabase>
#include <QPainter>

#include "UI/Theme.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn::ChromeStyle {

QFont font(double pointSize, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  return font;
}

QColor color(SystemColor color, const QWidget* widget, double alpha) {
  ThemeColor themed = ThemeColor::system(color);
  // At the default of 1 the system colour keeps the alpha it came with.
  if (alpha < 1) themed = themed.withAlpha(alpha);
  return ThemeColors::resolve(themed, widget);
}

QColor color(PillTint tint, const QWidget* widget) {
  switch (tint) {
    case PillTint::systemOrange: return color(SystemColor::orange, widget);
    case PillTint::systemRed: return color(SystemColor::red, widget);
    // Leaves the switch for the shared return below, which also gives a value outside the cases a
    // colour.
    case PillTint::secondaryLabel: break;
  }
  return color(SystemColor::secondaryLabel, widget);
}

void paintSeparator(QPainter& painter, const QWidget* widget, Edge edge) {
  // The bottom line is the last row inside the widget: y is 29 at a height of 30.
  const int y = edge == Edge::top ? 0 : widget->height() - 1;
  painter.fillRect(QRect(0, y, widget->width(), 1),
                   ThemeColors::resolve(Theme::palette().gutterSeparatorColor, widget));
}

void paintBar(QPainter& painter, const QWidget* widget, Edge separatorEdge) {
  painter.fillRect(widget->rect(), ThemeColors::resolve(Theme::palette().gutterBackgroundColor, widget));
  paintSeparator(painter, widget, separatorEdge);
}

}  // namespace quarn::ChromeStyle
