#pragma once
// Pieces both canvas renderers draw the same way: carets, loading bars, change bars, outline
// bullets and strings set from their own origin on the cell grid.
#include <QColor>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Edits/SelfDiff.h"
#include "Rendering/MeasuredLine.h"

class QPainter;

namespace quarn {

class CellTextPainter;
class ShimmerAnimator;
struct CanvasColors;

namespace CanvasPainting {

// A caret in the rectangle: a rounded bar in the colour under a soft glow of it.
void caret(QPainter& painter, const QRectF& rect, const QColor& color);
// The shimmer bar of a row whose bytes are still loading: from the text's left edge, 60 % of the
// text area wide less 8 points, inset 2 points from the row's top and bottom.
void loadingBar(QPainter& painter, const ShimmerAnimator& shimmer, double textLeft, double rowTop, double textAreaWidth,
                double lineHeight, const QColor& color);
// A line's change bar at the gutter's right edge: a short centred bar for a deletion, a full-height
// one for a modification.
void changeBar(QPainter& painter, const SelfDiff::LineStatus& status, double gutterWidth, double rowTop,
               double lineHeight, const CanvasColors& colors);

// The bullet of a header line in outline mode, and where it is drawn: ending one column before the
// first non-space character, or hanging into the margin left of `textLeft` when the indentation is
// too narrow. Nothing for a line that is no header or a level without a glyph, and nothing for a
// blank line (empty or spaces only), which the outline passes over.
struct Bullet {
  std::string glyph;
  double x = 0;
};
std::optional<Bullet> outlineBullet(const MeasuredLine& line, int64_t unit, std::string_view glyphs, double textLeft,
                                    double charWidth);

// A string from its own origin, tabs at the theme's stops from there; queued on the text painter.
void queueString(CellTextPainter& text, QPainter& painter, std::string_view string, double x, double y,
                 const QColor& color, double charWidth, int64_t maxColumns = INT64_MAX);

}  // namespace CanvasPainting
}  // namespace quarn
