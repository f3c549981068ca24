/*
 * Paints a round button by hand and adds its arrow symbol while the pointer is over it. The enter
 * and leave handlers only flip hovering_ and ask for a repaint, and paintEvent reads it; clicks
 * are left to QAbstractButton.
 */
#include "ui/Dock/RedockTrafficButton.h"

#include <QPainter>

#include "UI/QuarnIcon.h"
#include "ui/Toolkit/SymbolImages.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

RedockTrafficButton::RedockTrafficButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("redock"));
  setToolTip(QStringLiteral("Dock this panel back into the window"));
  setFixedSize(kDiameter, kDiameter);
  setCursor(Qt::ArrowCursor);
  // Clicking it leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

void RedockTrafficButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF circle(0, 0, kDiameter, kDiameter);
  circle.moveCenter(QRectF(rect()).center());
  painter.setPen(Qt::NoPen);
  painter.setBrush(ThemeColors::resolve(QuarnIcon::quarnBlue(), this));
  painter.drawEllipse(circle);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.18f), 1));
  // A 1-wide pen straddles its path, so the ring is inset by half: a 14-wide path inside the
  // 15-wide circle keeps the stroke's outer edge on the circle's.
  painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  if (hovering_) {
    // A 7-point symbol fills about 9 pixels.
    const QRectF glyph(circle.center() - QPointF(4.5, 4.5), QSizeF(9, 9));
    SymbolImages::draw(painter, glyph, "arrow.down.right.and.arrow.up.left", QColor::fromRgbF(0, 0, 0, 0.65f));
  }
}

void RedockTrafficButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void RedockTrafficButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace quarn
