#pragma once
// Turns theme colours into Qt colours. The appearance (light or dark) is read from a palette: Qt
// has no query for the desktop's colour scheme, so a palette whose window colour is darker than
// half lightness counts as dark. Semantic system colours (text, backgrounds, labels, selection)
// come from that palette, so the system palette follows the desktop theme; the accent colours
// (blue, orange, ...) come from the reference table for the appearance.
#include <QColor>
#include <QPalette>

#include "UI/ThemeColor.h"

class QWidget;

namespace quarn::ThemeColors {

QColor toQColor(const SRGBAColor& color);
SRGBAColor fromQColor(const QColor& color);

Appearance appearanceOf(const QPalette& palette);
// The appearance of the desktop, from the application's palette.
Appearance systemAppearance();
// The appearance a widget sits in: that of its parent's palette, or the application's for a
// window. A widget's own palette is left out, so a background set on it never decides it.
Appearance effectiveAppearance(const QWidget* widget);
// The palette of a widget's surroundings: its parent's, or the application's for a window.
QPalette surroundingPalette(const QWidget* widget);

SRGBAColor systemColor(SystemColor color, const QPalette& palette);

// The colour under the palette's appearance, with the palette's semantic colours.
QColor resolve(const ThemeColor& color, const QPalette& palette);
// The colour as it shows in the widget's surroundings.
QColor resolve(const ThemeColor& color, const QWidget* widget);

}  // namespace quarn::ThemeColors
