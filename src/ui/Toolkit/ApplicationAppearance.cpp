/*
 * Replaces the application-wide palette according to the appearance the theme names, with a fixed
 * set of colours for the dark one.
 */
#include "ui/Toolkit/ApplicationAppearance.h"

#include <QApplication>
#include <QStyle>

#include "UI/Theme.h"

namespace quarn::ApplicationAppearance {

void apply() {
  const std::optional<Appearance>& appearance = Theme::palette().appearanceName;
  // A default QPalette sets no colours of its own, so this also drops a palette that an earlier
  // call put in place.
  if (!appearance)
    QApplication::setPalette(QPalette());
  else if (*appearance == Appearance::dark)
    QApplication::setPalette(darkPalette());
  else
    QApplication::setPalette(QApplication::style()->standardPalette());
}

QPalette darkPalette() {
  QPalette palette;
  // Content areas are darker than the window around them: base is 30 per channel, window 50.
  const QColor window(0x32, 0x32, 0x32), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8), button(0x3a, 0x3a, 0x3a);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x8c));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(0x3f, 0x63, 0x8b));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(79, 140, 255));
  // Setting a role without a group fills the disabled group as well, so these greys must come
  // after the general text colours or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  return palette;
}

}  // namespace quarn::ApplicationAppearance
