#include "ui/Toolkit/ThemeColors.h"

#include <QApplication>
#include <QWidget>

namespace quarn::ThemeColors {

namespace {

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

}  // namespace

QColor toQColor(const SRGBAColor& color) {
  return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

SRGBAColor fromQColor(const QColor& color) {
  QColor rgb = color.toRgb();
  return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

Appearance appearanceOf(const QPalette& palette) {
  return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance systemAppearance() { return appearanceOf(QApplication::palette()); }

QPalette surroundingPalette(const QWidget* widget) {
  if (widget && !widget->isWindow() && widget->parentWidget()) return widget->parentWidget()->palette();
  return QApplication::palette();
}

Appearance effectiveAppearance(const QWidget* widget) { return appearanceOf(surroundingPalette(widget)); }

SRGBAColor systemColor(SystemColor color, const QPalette& palette) {
  auto role = [&](QPalette::ColorRole r) { return palette.color(QPalette::Active, r); };
  switch (color) {
    case SystemColor::text: return fromQColor(role(QPalette::Text));
    case SystemColor::textBackground: return fromQColor(role(QPalette::Base));
    case SystemColor::windowBackground: return fromQColor(role(QPalette::Window));
    case SystemColor::separator: return fromQColor(withAlpha(role(QPalette::WindowText), 0.1));
    case SystemColor::selectedTextBackground: return fromQColor(role(QPalette::Highlight));
    case SystemColor::label: return fromQColor(role(QPalette::WindowText));
    case SystemColor::secondaryLabel: return fromQColor(withAlpha(role(QPalette::WindowText), 0.5));
    case SystemColor::tertiaryLabel: return fromQColor(withAlpha(role(QPalette::WindowText), 0.26));
    case SystemColor::controlText: return fromQColor(role(QPalette::ButtonText));
    case SystemColor::link: return fromQColor(role(QPalette::Link));
    default: return referenceSystemColor(color, appearanceOf(palette));
  }
}

QColor resolve(const ThemeColor& color, const QPalette& palette) {
  SRGBAColor resolved = color.resolved(appearanceOf(palette),
                                       [&](SystemColor system, Appearance) { return systemColor(system, palette); });
  return toQColor(resolved);
}

QColor resolve(const ThemeColor& color, const QWidget* widget) { return resolve(color, surroundingPalette(widget)); }

}  // namespace quarn::ThemeColors
