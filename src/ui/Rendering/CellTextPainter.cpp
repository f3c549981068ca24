/*
 * Cells become glyph indexes with exact positions, gathered per colour in runs_ until flush paints
 * and empties them. Both draw overloads are a queue followed at once by a flush, and both queue
 * overloads feed one template that differs only in where a cell's colour comes from. Glyphs queued
 * and not yet flushed stay in runs_ and come out with the next flush, on the painter given to that
 * one.
 */
#include "ui/Rendering/CellTextPainter.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <cmath>
#include <vector>

#include "ui/Toolkit/EditorFont.h"

namespace quarn {

namespace {

// Nothing visible: tabs, control characters.
bool drawsNothing(char32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F); }

// Surrogates and values past U+10FFFF are not characters, so they become U+FFFD and the QString
// made from them stays valid: 0xD800 gives 0xFFFD, 0x41 stays 0x41.
char32_t drawable(char32_t scalar) {
  bool encodable = scalar <= 0x10FFFF && !(scalar >= 0xD800 && scalar <= 0xDFFF);
  return encodable ? scalar : char32_t(0xFFFD);
}

// A scalar above U+FFFF takes two UTF-16 units, hence room for two indexes. Anything that does not
// come out as exactly one glyph gives 0, which sends the cell to Qt's text drawing.
quint32 glyphOf(const QRawFont& raw, char32_t scalar) {
  if (!raw.isValid() || !raw.supportsCharacter(uint(scalar))) return 0;
  char32_t ucs4 = scalar;
  QString text = QString::fromUcs4(&ucs4, 1);
  quint32 indexes[2] = {0, 0};
  int count = 2;
  if (!raw.glyphIndexesForChars(text.constData(), int(text.size()), indexes, &count) || count != 1) return 0;
  return indexes[0];
}

}  // namespace

CellTextPainter::CellTextPainter(const QFont& font) : font_(font), raw_(QRawFont::fromFont(font)) {
  ascent_ = QFontMetricsF(font_).ascent();
  // Entries outside 0x20 to 0x7E keep their initial 0.
  for (char32_t c = 0x20; c < 0x7F; ++c) ascii_[c] = glyphOf(raw_, c);
}

CellTextPainter& CellTextPainter::ofEditorFont(std::unique_ptr<CellTextPainter>& held) {
  QFont font = EditorFont::font();
  // Glyph indexes hold for one font only, so a new font needs a new painter with empty caches.
  // References handed out for the old one end here.
  if (!held || held->font() != font) held = std::make_unique<CellTextPainter>(font);
  return *held;
}

quint32 CellTextPainter::glyph(char32_t scalar) {
  if (scalar < 128) return ascii_[scalar];
  auto found = glyphs_.constFind(scalar);
  if (found != glyphs_.constEnd()) return *found;
  quint32 index = glyphOf(raw_, scalar);
  // A miss is stored too, as 0, so the font is asked once per scalar.
  glyphs_.insert(scalar, index);
  return index;
}

void CellTextPainter::draw(QPainter& painter, const RowCells& row, size_t first, size_t last, const QColor& color,
                           double originX, double charWidth, double top) {
  queue(painter, row, first, last, color, originX, charWidth, top);
  flush(painter);
}

void CellTextPainter::draw(QPainter& painter, const RowCells& row, size_t first, size_t last,
                           std::span<const QColor> colors, double originX, double charWidth, double top) {
  queue(painter, row, first, last, colors, originX, charWidth, top);
  flush(painter);
}

void CellTextPainter::queue(QPainter& painter, const RowCells& row, size_t first, size_t last, const QColor& color,
                            double originX, double charWidth, double top) {
  queueCells(
      painter, row, first, last, [&](size_t) -> const QColor& { return color; }, originX, charWidth, top);
}

void CellTextPainter::queue(QPainter& painter, const RowCells& row, size_t first, size_t last,
                            std::span<const QColor> colors, double originX, double charWidth, double top) {
  queueCells(
      painter, row, first, last, [&](size_t i) -> const QColor& { return colors[i - first]; }, originX, charWidth, top);
}

template <typename ColorOf>
void CellTextPainter::queueCells(QPainter& painter, const RowCells& row, size_t first, size_t last,
                                 const ColorOf& colorOf, double originX, double charWidth, double top) {
  // A last beyond the row is cut to its end, and an empty range queues nothing.
  last = std::min(last, row.cells.size());
  if (last <= first) return;
  // Whole-pixel baselines keep the glyphs crisp; across a row only x follows the cells exactly.
  const double baseline = std::round(top + ascent_);
  ColorRun* run = nullptr;
  for (size_t i = first; i < last; ++i) {
    const RowCells::Cell& cell = row.cells[i];
    std::u32string_view scalars = row.scalarsOf(cell);
    if (scalars.empty() || drawsNothing(scalars.front())) continue;
    const QColor& color = colorOf(i);
    // With originX 40 and charWidth 7.5, column 3 lands at 62.5.
    const double x = originX + charWidth * double(cell.column);
    quint32 index = scalars.size() == 1 ? glyph(drawable(scalars.front())) : 0;
    if (index == 0) {
      // Qt's own text drawing finds a font for what the editor font lacks and places marks.
      std::u32string text;
      for (char32_t scalar : scalars) text.push_back(drawable(scalar));
      QPen pen = painter.pen();
      painter.setFont(font_);
      painter.setPen(color);
      painter.drawText(QPointF(x, baseline), QString::fromUcs4(text.data(), qsizetype(text.size())));
      painter.setPen(pen);
      continue;
    }
    // The list is searched only when the colour changes from one glyph to the next. An insert may
    // move the runs in memory, so the pointer is taken again right after it.
    if (!run || run->color != color) {
      auto found = std::find_if(runs_.begin(), runs_.end(), [&](const ColorRun& r) { return r.color == color; });
      if (found == runs_.end()) found = runs_.insert(runs_.end(), ColorRun{color, {}, {}});
      run = &*found;
    }
    run->glyphs.push_back(index);
    run->positions.push_back(QPointF(x, baseline));
  }
}

void CellTextPainter::flush(QPainter& painter) {
  if (runs_.empty()) return;
  QPen pen = painter.pen();
  for (ColorRun& run : runs_) {
    QGlyphRun glyphs;
    glyphs.setRawFont(raw_);
    glyphs.setGlyphIndexes(run.glyphs);
    glyphs.setPositions(run.positions);
    painter.setPen(run.color);
    // The positions are already absolute, so the run is drawn from the origin.
    painter.drawGlyphRun(QPointF(0, 0), glyphs);
  }
  painter.setPen(pen);
  runs_.clear();
}

}  // namespace quarn
