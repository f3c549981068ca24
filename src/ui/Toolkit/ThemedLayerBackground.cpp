#include "ui/Toolkit/ThemedLayerBackground.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "UI/Theme.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

QColor setThemedLayerBackground(QWidget* view, const ThemeColor& color) {
  QColor resolved = ThemeColors::resolve(color, view);
  view->setAutoFillBackground(true);
  QPalette palette = view->palette();
  QPalette::ColorRole role = view->backgroundRole();
  // Setting an equal palette again would only send another palette change.
  if (palette.color(role) != resolved || !palette.isBrushSet(QPalette::Active, role)) {
    palette.setColor(role, resolved);
    view->setPalette(palette);
  }
  return resolved;
}

ThemedLayerBackgroundView::ThemedLayerBackgroundView(std::function<ThemeColor()> colorProvider, QWidget* parent)
    : QWidget(parent), colorProvider_(std::move(colorProvider)) {
  applyColor();
  // The view's lifetime bounds the token's, so the observer never outlives the view.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { applyColor(); });
}

void ThemedLayerBackgroundView::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  update();
}

void ThemedLayerBackgroundView::applyColor() {
  color_ = ThemeColors::resolve(colorProvider_(), this);
  update();
}

void ThemedLayerBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, cornerRadius_ > 0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

void ThemedLayerBackgroundView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColor();
}

}  // namespace quarn
