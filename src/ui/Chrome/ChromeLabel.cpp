/*
 * Chooses at paint time between the whole text in wrapped lines and one elided line, from the
 * space the label has then. shownText makes the choice and paintEvent follows it.
 */
#include "ui/Chrome/ChromeLabel.h"

#include <QPainter>
#include <algorithm>

#include "ui/Chrome/ChromeStyle.h"

namespace quarn {

ChromeLabel::ChromeLabel(Qt::TextElideMode elide, SystemColor color, QWidget* parent)
    : QLabel(parent), elide_(elide), color_(color) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ChromeLabel::setColor(SystemColor color) {
  color_ = color;
  update();
}

void ChromeLabel::setWrapping(bool wrapping) {
  wrapping_ = wrapping;
  update();
}

int ChromeLabel::wrappedHeight(int width) const {
  // The rectangle is far taller than any banner, so only the width breaks lines; a width of zero
  // or below, left over beside wide buttons, counts as 1.
  return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, text()).height();
}

QString ChromeLabel::shownText() const {
  const QRect area = contentsRect();
  if (wrapping_ && wrappedHeight(area.width()) <= area.height()) return text();
  return fontMetrics().elidedText(text(), elide_, area.width());
}

QSize ChromeLabel::minimumSizeHint() const {
  // It may shrink to nothing; what does not fit is elided.
  return {0, QLabel::minimumSizeHint().height()};
}

void ChromeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(ChromeStyle::color(color_, this));
  const QString shown = shownText();
  // Wraps only when shownText gave the text unshortened; an elided text stays on its one line.
  painter.drawText(contentsRect(), int(alignment()) | (wrapping_ && shown == text() ? Qt::TextWordWrap : 0), shown);
}

}  // namespace quarn
