#pragma once
// What the bars around the editor share: their fonts, their colours as they show in a widget's
// surroundings, and the themed strip each of them paints (the gutter background with a one-pixel
// separator on the edge facing the editor). Colours are resolved when painting, so a theme or
// appearance change needs only a repaint.
#include <QColor>
#include <QFont>
#include <QWidget>

#include "UI/HeaderPills.h"
#include "UI/ThemeColor.h"

class QPainter;

namespace quarn::ChromeStyle {

enum class Edge { top, bottom };

// The system font at the size, in the weight.
QFont font(double pointSize, QFont::Weight weight = QFont::Normal);

QColor color(SystemColor color, const QWidget* widget, double alpha = 1);
QColor color(PillTint tint, const QWidget* widget);

// Fills the widget with the theme's gutter background and draws the separator along the edge.
void paintBar(QPainter& painter, const QWidget* widget, Edge separatorEdge);
// The separator line alone.
void paintSeparator(QPainter& painter, const QWidget* widget, Edge edge);

}  // namespace quarn::ChromeStyle
