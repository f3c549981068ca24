#include "ui/Rendering/CellTextPainter.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <vector>

namespace quarn {

namespace {

// Nothing visible: tabs, control characters.
bool drawsNothing(char32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F); }

char32_t drawable(char32_t scalar) {
  bool encodable = scalar <= 0x10FFFF && !(scalar >= 0xD800 && scalar <= 0xDFFF);
  return encodable ? scalar : char32_t(0xFFFD);
}

quint32 glyphOf(const QRawFont& raw, char32_t scalar) {
  if (!raw.isValid() || !raw.supportsCharacter(uint(scalar))) return 0;
  char32_t ucs4 = scalar;
  QString text = QString::fromUcs4(&ucs4, 1);
  quint32 indexes[2] = {0, 0};
  int count = 2;
  if (!raw.glyphIndexesForChars(text.constData(), int(text.size()), indexes, &count) || count != 1) return 0;
  return indexes[0];
}

struct ColorRun {
  QColor color;
  QList<quint32> glyphs;
  QList<QPointF> positions;
};

}  // namespace

CellTextPainter::CellTextPainter(const QFont& font) : font_(font), raw_(QRawFont::fromFont(font)) {
  ascent_ = QFontMetricsF(font_).ascent();
  for (char32_t c = 0x20; c < 0x7F; ++c) ascii_[c] = glyphOf(raw_, c);
}

quint32 CellTextPainter::glyph(char32_t scalar) {
  if (scalar < 128) return ascii_[scalar];
  auto found = glyphs_.constFind(scalar);
  if (found != glyphs_.constEnd()) return *found;
  quint32 index = glyphOf(raw_, scalar);
  glyphs_.insert(scalar, index);
  return index;
}

void CellTextPainter::draw(QPainter& painter, const RowCells& row, size_t first, size_t last, const QColor& color,
                           double originX, double charWidth, double top) {
  if (last <= first) return;
  std::vector<QColor> colors(last - first, color);
  draw(painter, row, first, last, colors, originX, charWidth, top);
}

void CellTextPainter::draw(QPainter& painter, const RowCells& row, size_t first, size_t last,
                           std::span<const QColor> colors, double originX, double charWidth, double top) {
  last = std::min(last, row.cells.size());
  if (last <= first) return;
  const double baseline = top + ascent_;
  std::vector<ColorRun> runs;
  QPen pen = painter.pen();
  painter.setFont(font_);
  for (size_t i = first; i < last; ++i) {
    const RowCells::Cell& cell = row.cells[i];
    std::u32string_view scalars = row.scalarsOf(cell);
    if (scalars.empty() || drawsNothing(scalars.front())) continue;
    const QColor& color = colors[i - first];
    const double x = originX + charWidth * double(cell.column);
    quint32 index = scalars.size() == 1 ? glyph(drawable(scalars.front())) : 0;
    if (index == 0) {
      std::u32string text;
      for (char32_t scalar : scalars) text.push_back(drawable(scalar));
      painter.setPen(color);
      painter.drawText(QPointF(x, baseline), QString::fromUcs4(text.data(), qsizetype(text.size())));
      continue;
    }
    auto run = std::find_if(runs.begin(), runs.end(), [&](const ColorRun& r) { return r.color == color; });
    if (run == runs.end()) run = runs.insert(runs.end(), ColorRun{color, {}, {}});
    run->glyphs.push_back(index);
    run->positions.push_back(QPointF(x, baseline));
  }
  for (const ColorRun& run : runs) {
    QGlyphRun glyphs;
    glyphs.setRawFont(raw_);
    glyphs.setGlyphIndexes(run.glyphs);
    glyphs.setPositions(run.positions);
    painter.setPen(run.color);
    painter.drawGlyphRun(QPointF(0, 0), glyphs);
  }
  painter.setPen(pen);
}

}  // namespace quarn
