#pragma once
// Draws the cells of a row with the editor font, each character at the x of its own column, so
// fractional advances never drift across a long row and every glyph lands where carets, selections
// and clicks expect it. Characters the font has are drawn as positioned glyph runs, one per colour;
// the rest (letters from fallback fonts, clusters with combining marks) one cell at a time through
// Qt's text drawing, which finds a font for them. Tabs and control characters draw nothing.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "Rendering/RowCells.h"

class QPainter;

namespace quarn {

class CellTextPainter {
 public:
  explicit CellTextPainter(const QFont& font);
  // The painter held for the editor's current font, made afresh when the font changed.
  static CellTextPainter& ofEditorFont(std::unique_ptr<CellTextPainter>& held);

  const QFont& font() const { return font_; }
  double ascent() const { return ascent_; }

  // Draws cells [first, last) of the row, cell i in colors[i − first], with column c at
  // originX + charWidth × c and the row's top at `top`.
  void draw(QPainter& painter, const RowCells& row, size_t first, size_t last, std::span<const QColor> colors,
            double originX, double charWidth, double top);
  // The same in one colour.
  void draw(QPainter& painter, const RowCells& row, size_t first, size_t last, const QColor& color, double originX,
            double charWidth, double top);

  // Drawing in batches: queued glyphs of one colour become one glyph run for many rows at the next
  // flush. Cells the font lacks are drawn at once. Everything queued lies under what is drawn
  // after the flush.
  void queue(QPainter& painter, const RowCells& row, size_t first, size_t last, std::span<const QColor> colors,
             double originX, double charWidth, double top);
  void queue(QPainter& painter, const RowCells& row, size_t first, size_t last, const QColor& color, double originX,
             double charWidth, double top);
  void flush(QPainter& painter);

 private:
  struct ColorRun {
    QColor color;
    QList<quint32> glyphs;
    QList<QPointF> positions;
  };
  template <typename ColorOf>
  void queueCells(QPainter& painter, const RowCells& row, size_t first, size_t last, const ColorOf& colorOf,
                  double originX, double charWidth, double top);

  // The glyph of a scalar in the editor font, 0 when the font lacks it.
  quint32 glyph(char32_t scalar);

  QFont font_;
  QRawFont raw_;
  double ascent_ = 0;
  std::array<quint32, 128> ascii_{};
  QHash<char32_t, quint32> glyphs_;
  std::vector<ColorRun> runs_;
};

}  // namespace quarn
