#pragma once
// Paints decorations on the rows of an unwrapped frame, after the text and before the carets,
// inside the text area's clip: underlines, colour swatches before a range, notes after it, and
// characters recoloured over the text already drawn. A later decoration paints over an earlier.
#include <QColor>
#include <span>
#include <vector>

#include "Decorations/Decoration.h"
#include "Rendering/NoWrapRowLayout.h"
#include "ui/Rendering/CanvasColors.h"
#include "ui/Rendering/NoWrapRow.h"

class QPainter;

namespace quarn {

class CellTextPainter;

class NoWrapDecorationPainter {
 public:
  NoWrapDecorationPainter(QPainter& painter, const NoWrapRowLayout& layout, std::span<const NoWrapRow> rows,
                          const CanvasColors& colors, CellTextPainter& text, const WrapLayout& tabMath);

  void draw(std::span<const Decoration> decorations);

  // The side of a swatch: 0.8 of a cell, rounded to whole points (halves away from zero).
  static double swatchSide(double charWidth);

 private:
  void underline(ByteRange range, const QColor& color);
  void recolor(ByteRange range, const QColor& color);
  void swatch(ByteRange range, const QColor& color);
  void trailingText(ByteRange range, const std::string& text);

  QPainter& painter_;
  const NoWrapRowLayout& layout_;
  std::span<const NoWrapRow> rows_;
  const CanvasColors& colors_;
  CellTextPainter& text_;
  const WrapLayout& tabMath_;
};

}  // namespace quarn
