/*
 * Paints a scaled-down picture of a document from the public fields and turns presses and drags
 * into scroll requests. Painting goes from back to front: background, line profile, change bars,
 * match marks, then the band of visible lines. The marks and the band get their heights from the
 * same MinimapModel mapping, so they line up with each other. The mouse handlers only report a
 * target line through onScrollToLine; the band moves once new values are assigned.
 */
#include "ui/Rendering/MinimapView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "UI/Theme.h"
#include "ui/Rendering/CanvasColors.h"

namespace quarn {

namespace {

// Scales the alpha the colour already has instead of replacing it: 0.5 scaled by 0.35 gives 0.175.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

}  // namespace

MinimapView::MinimapView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background for this widget, so paintEvent has to fill the whole
  // exposed rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedWidth(int(kWidth));
  // The token dies with the view, so the observer never outlives it.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { update(); });
}

QSize MinimapView::sizeHint() const { return QSize(int(kWidth), QWidget::sizeHint().height()); }

void MinimapView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const CanvasColors colors = CanvasColors::resolve(this);
  const double w = width(), h = height();
  painter.fillRect(event->rect(), colors.gutterBackground);
  painter.fillRect(QRectF(0, 0, 1, h), colors.gutterSeparator);
  if (shape.empty() || !(h > 0)) return;

  const double m = w - 8;
  const double n = double(shape.size());
  const QColor profile = withAlpha(colors.text, 0.5);
  for (size_t i = 0; i < shape.size(); ++i) {
    const double s = shape[i];
    if (!(m * s > 0)) continue;
    const double y = h * double(i) / n;
    // Each sample reaches down to where the next begins: 50 samples on 100 points are 2 points
    // each. With 400 samples the step is 0.25, and the floor of 1 point keeps each visible.
    painter.fillRect(QRectF(4, y, std::max(m * s, 0.5), std::max(h * double(i + 1) / n - y, 1.0)), profile);
  }
  auto lineY = [&](int64_t line) { return MinimapModel::lineY(line, lineCount, h); };
  for (const ClosedLineRange& range : changeRanges) {
    // The range includes its last line, so the bar ends where the line after it starts; a one-line
    // range still has a height.
    const double y = lineY(range.first);
    painter.fillRect(QRectF(1, y, 2.5, std::max(lineY(range.last + 1) - y, 1.5)), colors.changeBarModified);
  }
  for (int64_t line : matchLines) painter.fillRect(QRectF(4, lineY(line), m, 1.5), colors.searchMatch);
  if (visibleLineCount >= 1 && lineCount >= 1) {
    const double top = lineY(firstVisibleLine);
    const QRectF band(0.5, top, w - 1, std::max(lineY(firstVisibleLine + visibleLineCount) - top, 6.0));
    painter.fillRect(band, withAlpha(colors.selection, 0.35));
    painter.setPen(QPen(withAlpha(colors.caret, 0.6), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-point pen is centred on its path, so the half-point inset keeps the outline inside the
    // band.
    painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void MinimapView::scrollTo(const QMouseEvent& event) {
  std::optional<int64_t> line = MinimapModel::scrollTarget(event.position().y(), height(), lineCount, visibleLineCount);
  if (line && onScrollToLine) onScrollToLine(*line);
}

void MinimapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  scrollTo(*event);
}

void MinimapView::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no single button, so the held ones are tested through buttons().
  if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  scrollTo(*event);
}

void MinimapView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The surroundings switched between light and dark: colours resolve differently now.
  if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace quarn
