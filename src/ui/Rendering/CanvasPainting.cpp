/*
 * Draws small canvas pieces from geometry the caller passes in and keeps no state between calls.
 * Shapes are painted at once, while strings are turned into cells and only queued on the text
 * painter. The bullet function paints nothing: it returns the glyph and its position for the
 * caller to draw. Helpers that switch on antialiasing save and restore the painter, so later
 * drawing is unaffected.
 */
#include "ui/Rendering/CanvasPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Encoding/UnicodeCharacters.h"
#include "Outline/OutlineModel.h"
#include "Rendering/ColumnMetrics.h"
#include "Rendering/RowCells.h"
#include "ui/Rendering/CanvasColors.h"
#include "ui/Rendering/CellTextPainter.h"
#include "ui/Rendering/ShimmerAnimator.h"

namespace quarn::CanvasPainting {

namespace {

// Scales the alpha the colour already has instead of replacing it, so a translucent caret colour
// gets a proportionally fainter glow.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

}  // namespace

void caret(QPainter& painter, const QRectF& rect, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // A soft glow: a few translucent outlines of the caret's shape, fading outwards.
  painter.setBrush(Qt::NoBrush);
  constexpr double kGlow[] = {0.3, 0.16, 0.07};
  for (int i = 0; i < 3; ++i) {
    // Grows by 0.5, 1.5 and 2.5, so the one-point strokes lie edge to edge: the first covers 0 to
    // 1 outside the caret, the next 1 to 2.
    double grow = 0.5 + i;
    painter.setPen(QPen(withAlpha(color, 0.85 * kGlow[i]), 1));
    painter.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow), 1 + grow, 1 + grow);
  }
  QPainterPath path;
  path.addRoundedRect(rect, 1, 1);
  painter.fillPath(path, color);
  painter.restore();
}

void loadingBar(QPainter& painter, const ShimmerAnimator& shimmer, double textLeft, double rowTop, double textAreaWidth,
                double lineHeight, const QColor& color) {
  // An area 800 wide gives a bar of 472. Below about 13.3 the width would turn negative, hence the
  // clamp to zero.
  QRectF bar(textLeft, rowTop + 2, std::max(textAreaWidth * 0.6 - 8, 0.0), lineHeight - 4);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  shimmer.drawBar(painter, bar, color);
  painter.restore();
}

void changeBar(QPainter& painter, const SelfDiff::LineStatus& status, double gutterWidth, double rowTop,
               double lineHeight, const CanvasColors& colors) {
  // Deletion wins when a line is both deleted at and modified. With a line height of 20 its bar is
  // 8 high and starts 6 below the row's top; the minimum of 2 keeps it visible on very low rows.
  if (status.deletion) {
    const double height = std::max(lineHeight * 0.4, 2.0);
    painter.fillRect(QRectF(gutterWidth - 4, rowTop + (lineHeight - height) * 0.5, 3, height),
                     colors.changeBarDeletion);
  } else if (status.modified) {
    painter.fillRect(QRectF(gutterWidth - 4, rowTop, 3, lineHeight), colors.changeBarModified);
  }
}

std::optional<Bullet> outlineBullet(const MeasuredLine& line, int64_t unit, std::string_view glyphs, double textLeft,
                                    double charWidth) {
  const int64_t leadingSpaces = line.leadingSpaces();
  if (leadingSpaces >= line.length()) return std::nullopt;
  OutlineModel::LineKind kind = OutlineModel::classify(leadingSpaces, unit);
  if (kind.kind != OutlineModel::LineKind::Kind::header) return std::nullopt;
  std::string glyph = OutlineModel::glyph(kind.level, glyphs);
  if (glyph.empty()) return std::nullopt;
  // Counted in characters, not bytes, because the position is measured in columns and a glyph may
  // take several bytes.
  const int64_t n = int64_t(UnicodeCharacters::count(glyph));
  // With a one-character glyph and 4 leading spaces the bullet sits in column 2, leaving column 3
  // blank before the text. With 1 space there is no room for glyph and gap, so it starts one
  // column left of the text.
  const double x =
      leadingSpaces < n + 1 ? textLeft - charWidth * double(n) : textLeft + charWidth * double(leadingSpaces - n - 1);
  return Bullet{std::move(glyph), x};
}

void queueString(CellTextPainter& text, QPainter& painter, std::string_view string, double x, double y,
                 const QColor& color, double charWidth, int64_t maxColumns) {
  // The tab width comes from the shared text style, while the cell width is the caller's.
  const ColumnMetrics::TabbedTextStyle& style = ColumnMetrics::tabbedTextStyle();
  std::span<const uint8_t> bytes = byteSpan(string);
  RowCells cells = RowCells::build(bytes, int64_t(bytes.size()), WrapLayout(1, style.tabWidth), 0, maxColumns);
  text.queue(painter, cells, 0, cells.cells.size(), color, x, charWidth, y);
}

}  // namespace quarn::CanvasPainting
