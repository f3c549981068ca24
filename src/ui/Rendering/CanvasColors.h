#pragma once
// Every colour one frame of the text canvas paints with, resolved once at the start of the frame
// for the canvas's surroundings (light or dark), so a theme or appearance change shows at the next
// frame without anything being recomputed before.
#include <QColor>
#include <array>

#include "Color/DecorationColor.h"
#include "Language/HighlightKind.h"

class QWidget;

namespace quarn {

struct CanvasColors {
  QColor text;
  QColor background;
  QColor gutterText;
  QColor gutterBackground;
  QColor gutterSeparator;
  QColor selection;
  QColor searchMatch;
  QColor currentMatch;
  QColor changeBarModified;
  QColor changeBarDeletion;
  QColor caret;
  // By HighlightKind.
  std::array<QColor, 13> kinds;
  // The decoration colours without payload, and the nesting colours.
  QColor link, subtle, error, warning, info, ruleFallback;
  std::array<QColor, 6> nesting;

  static CanvasColors resolve(const QWidget* widget);

  const QColor& kind(HighlightKind kind) const { return kinds[size_t(kind)]; }
  QColor decoration(const DecorationColor& color) const;
};

}  // namespace quarn
