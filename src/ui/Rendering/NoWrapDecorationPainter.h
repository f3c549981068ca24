#pragma once
// Paints decorations on the rows of an unwrapped frame, inside the text area's clip: underlines,
// colour swatches before a range and notes after it over the drawn text, before the carets; and
// text colours, which replace the syntax colours of their characters before the rows are drawn, so
// a recoloured character is drawn once, in its final colour. A later decoration wins over an
// earlier one.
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
                          const CanvasColors& colors, CellTextPainter& text);

  // The underlines, swatches and notes.
  void draw(std::span<const Decoration> decorations);
  // The text colours, into the colours of each row's drawn cells (rowColors[i] for row i, one per
  // cell from firstDrawn on).
  void recolor(std::span<const Decoration> decorations, std::vector<std::vector<QColor>>& rowColors) const;

  // The side of a swatch: 0.8 of a cell, rounded to whole points (halves away from zero).
  static double swatchSide(double charWidth);

 private:
  void underline(ByteRange range, const QColor& color);
  void recolor(ByteRange range, const QColor& color, std::vector<std::vector<QColor>>& rowColors) const;
  void swatch(ByteRange range, const QColor& color);
  void trailingText(ByteRange range, const std::string& text);
  // The rows whose lines meet [lower, upper], ends included.
  std::span<const NoWrapRow> rowsTouching(int64_t lower, int64_t upper) const;
  // Whether [s, e) of the document can show on the row's cells (the columns in view and the few
  // decoded left of them).
  static bool meetsCells(const NoWrapRow& row, int64_t s, int64_t e);

  QPainter& painter_;
  const NoWrapRowLayout& layout_;
  std::span<const NoWrapRow> rows_;
  const CanvasColors& colors_;
  CellTextPainter& text_;
  mutable size_t hint_ = 0;
};

}  // namespace quarn
