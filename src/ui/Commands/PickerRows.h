#pragma once
// Drawing the rows of the palette and the quick pick: the same insets, spacing, selection fill and
// text placement, so the two panels look alike.
#include <QFont>
#include <QRect>
#include <QString>

class QColor;
class QPainter;
class QStyleOptionViewItem;

namespace quarn::PickerRows {

// Between the texts of a row, and from the row's edges.
constexpr int kSpacing = 8;

// The selection fill of a selected row; nothing otherwise.
void paintBackground(QPainter& painter, const QStyleOptionViewItem& option);
// The row without its left and right insets.
QRect contentRect(const QRect& row);
// One line of text centred vertically, elided as asked when it does not fit.
void drawText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment, Qt::TextElideMode elide);
// A row's leading text from the area's left edge, cut at its end only when it is wider than the
// whole area; returns the width it took, so that what follows starts after it. Measured on the
// device painted to, in fractions: a rectangle of the text's rounded width would cut a text that
// fits.
int drawLeadingText(QPainter& painter, const QRect& area, const QString& text, const QFont& font, const QColor& color);
QFont monospacedFont(double pointSize);

}  // namespace quarn::PickerRows
