#include "ui/Chrome/ChromeLabel.h"

#include <QPainter>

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

QString ChromeLabel::shownText() const { return fontMetrics().elidedText(text(), elide_, contentsRect().width()); }

QSize ChromeLabel::minimumSizeHint() const {
  // It may shrink to nothing; what does not fit is elided.
  return {0, QLabel::minimumSizeHint().height()};
}

void ChromeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(ChromeStyle::color(color_, this));
  painter.drawText(contentsRect(), int(alignment()), shownText());
}

}  // namespace quarn
