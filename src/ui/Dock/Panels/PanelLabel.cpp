/*
 * Keeps the whole text apart from the shortened one that QLabel holds. A new text, a resize or a
 * font change shortens it again from the whole, so a widened label regains what it had lost.
 */
#include "ui/Dock/Panels/PanelLabel.h"

#include <QEvent>

#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

PanelLabel::PanelLabel(Qt::TextElideMode elide, std::function<ThemeColor()> color, QWidget* parent)
    : QLabel(parent), elideMode_(elide), color_(std::move(color)) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Calls color_ at once, so it must not be empty.
  applyColor();
}

void PanelLabel::setFullText(const QString& text) {
  if (text == fullText_) return;
  fullText_ = text;
  // The shortened text can stay the same while the whole one changes, so the layout is told of the
  // new hint here.
  updateGeometry();
  elide();
}

void PanelLabel::applyColor() {
  const QColor color = ThemeColors::resolve(color_(), this);
  QPalette colored = palette();
  // A matching colour that is merely inherited does not count; it is still set on the label
  // itself.
  if (colored.color(QPalette::WindowText) == color && colored.isBrushSet(QPalette::Active, QPalette::WindowText))
    return;
  colored.setColor(QPalette::WindowText, color);
  colored.setColor(QPalette::Text, color);
  setPalette(colored);
}

QSize PanelLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(fullText_) + margins.left() + margins.right() + 2 * margin(),
          QLabel::sizeHint().height()};
}

// Zero width lets a layout squeeze the label below its text.
QSize PanelLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void PanelLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void PanelLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new appearance around the label resolves the colour anew; the change the label makes itself
  // finds the colour already set.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColor();
  if (event->type() == QEvent::FontChange) elide();
}

void PanelLabel::elide() {
  const QString shown = fontMetrics().elidedText(fullText_, elideMode_, contentsRect().width());
  if (shown != text()) setText(shown);
}

}  // namespace quarn
