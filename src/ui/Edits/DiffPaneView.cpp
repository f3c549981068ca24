/*
 * Paints one side of a diff as fixed-height rows, laying out just what the dirty rectangle
 * touches. The constructor counts the widest gutter label and the longest text, and these two
 * maxima fix the widget's size and the x where text begins. paintEvent() turns the dirty rectangle
 * into a range of row indices, and paintRow() turns its left and right edges into a range of
 * characters. Span and highlight ranges are character offsets, while Qt wants UTF-16 positions, so
 * LineCharacters translates between characters, UTF-8 bytes and UTF-16 units.
 */
#include "ui/Edits/DiffPaneView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "Encoding/UnicodeCharacters.h"
#include "UI/Theme.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

// A long line is laid out from a multiple of this many characters before the painted area, so
// scrolling sideways moves the start of the laid-out stretch only now and then.
constexpr int64_t kLayoutStep = 1024;

const ThemeColor& spanColor(HighlightKind kind, const ThemePalette& palette) {
  switch (kind) {
    case HighlightKind::string: return palette.stringColor;
    case HighlightKind::number: return palette.numberColor;
    case HighlightKind::constant: return palette.constantColor;
    case HighlightKind::key: return palette.keyColor;
    case HighlightKind::punctuation: return palette.punctuationColor;
    case HighlightKind::comment: return palette.commentColor;
    case HighlightKind::error: return palette.errorColor;
    case HighlightKind::keyword: return palette.keywordColor;
    case HighlightKind::type: return palette.typeColor;
    case HighlightKind::function: return palette.functionColor;
    case HighlightKind::plain:
    case HighlightKind::identifier:
    case HighlightKind::operator_: return palette.textColor;
  }
  return palette.textColor;
}

// The characters of one line, addressed by character offset, as UTF-16 positions of a stretch.
class LineCharacters {
 public:
  // Keeps a reference, so the string must outlive this object. When each character is one byte,
  // ends_ stays empty and a character's offset is its byte offset, which spares a table for long
  // plain lines.
  explicit LineCharacters(const std::string& text) : text_(text) {
    if (!UnicodeCharacters::isOneCharacterPerByte(text)) ends_ = UnicodeCharacters::ends(text);
    count_ = ends_.empty() ? int64_t(text.size()) : int64_t(ends_.size());
  }
  int64_t count() const { return count_; }
  // A character starts where the one before it ends: with ends_ {2, 3}, character 1 starts at byte
  // 2. The argument must not exceed count(), which gives the end of the text.
  size_t byteOffset(int64_t character) const {
    if (character <= 0) return 0;
    return ends_.empty() ? size_t(character) : ends_[size_t(character - 1)];
  }
  // UTF-16 positions of the characters first ..< last, relative to the first, plus the end.
  std::vector<int> utf16Starts(int64_t first, int64_t last) const {
    std::vector<int> starts;
    starts.reserve(size_t(last - first + 1));
    int position = 0;
    for (int64_t c = first; c < last; ++c) {
      starts.push_back(position);
      for (size_t b = byteOffset(c); b < byteOffset(c + 1); ++b) {
        const auto byte = uint8_t(text_[b]);
        // Continuation bytes (10xxxxxx) add nothing, a lead byte from 0xF0 starts a four-byte
        // sequence and takes a surrogate pair, and other bytes take one unit. An "a", an emoji of
        // four bytes and a "b" give 0, 1, 3, 4.
        if ((byte & 0xC0) != 0x80) position += byte >= 0xF0 ? 2 : 1;
      }
    }
    starts.push_back(position);
    return starts;
  }

 private:
  const std::string& text_;
  std::vector<size_t> ends_;
  int64_t count_ = 0;
};

}  // namespace

DiffPaneView::DiffPaneView(std::vector<Row> rows, ThemeColor tint, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), tint_(std::move(tint)) {
  for (const Row& row : rows_) {
    gutterColumns_ = std::max(gutterColumns_, int64_t(UnicodeCharacters::count(row.gutter)));
    longestText_ = std::max(longestText_, int64_t(UnicodeCharacters::count(row.text)));
  }
  // PaneScroller reads the pane's height as soon as it gets it, so the full size has to be set
  // here.
  resize(contentSize());
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { update(); });
}

QSize DiffPaneView::contentSize() const {
  // The extra column is the gap between gutter and text, and the 8 is a margin of 4 on each side.
  // With 8-pixel characters, 3 gutter columns and 20 characters of text, the width is 8 × 24 + 8 =
  // 200.
  const double width = Theme::charWidth() * double(gutterColumns_ + 1 + longestText_) + 8;
  const double height = Theme::lineHeight() * double(std::max<size_t>(rows_.size(), 1)) + 8;
  // Rounds up so that no fraction of a row is cut off, and caps the result at the largest size Qt
  // lets a widget have.
  auto whole = [](double value) { return int(std::min(std::ceil(value), double(QWIDGETSIZE_MAX))); };
  return {whole(width), whole(height)};
}

double DiffPaneView::textX() const { return Theme::charWidth() * double(gutterColumns_ + 1) + 4; }

void DiffPaneView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  painter.fillRect(dirty, ThemeColors::resolve(tint_, this));
  const double lh = Theme::lineHeight();
  if (rows_.empty() || lh <= 0) return;
  // Inverts y = lh × i + 4. With a line height of 16 and a dirty area from 40 to 79, rows 2 to 4
  // are painted. In the top margin the quotient is negative, and the clamp to 0 keeps it from
  // being cast to an unsigned index.
  const auto first = size_t(std::max(0.0, std::floor((dirty.top() - 4) / lh)));
  const auto last = size_t(std::max(0.0, std::floor((dirty.bottom() - 4) / lh)));
  for (size_t i = first; i < rows_.size() && i <= last; ++i) {
    // QRect::right() is the last pixel inside the rectangle, and paintRow() takes the edge just
    // after it.
    paintRow(painter, rows_[i], lh * double(i) + 4, dirty.left(), dirty.right() + 1);
  }
}

void DiffPaneView::paintRow(QPainter& painter, const Row& row, double y, double left, double right) const {
  const ThemePalette& palette = Theme::palette();
  const double lh = Theme::lineHeight();
  if (row.isFiller) {
    painter.fillRect(QRectF(0, y, width(), lh),
                     ThemeColors::resolve(palette.gutterBackgroundColor.withAlpha(0.6), this));
    return;
  }
  const QFont font = EditorFont::font();
  painter.setFont(font);
  painter.setPen(ThemeColors::resolve(palette.gutterTextColor, this));
  QTextLayout gutter(QString::fromStdString(row.gutter), font);
  gutter.beginLayout();
  gutter.createLine();
  gutter.endLayout();
  gutter.draw(&painter, QPointF(4, y));

  // Only the characters meeting the painted area, from a step boundary before it.
  const LineCharacters characters(row.text);
  // At least 1, because the character range below is found by dividing by it.
  const double cw = std::max(Theme::charWidth(), 1.0);
  const double x = textX();
  const int64_t n = characters.count();
  // With the painted area 20000 pixels into the text and 8-pixel characters, the first character
  // is 2500, which the next line lowers to 2048.
  int64_t from = std::clamp(int64_t(std::floor((left - x) / cw)), int64_t(0), n);
  from -= from % kLayoutStep;
  const int64_t to = std::clamp(int64_t(std::ceil((right - x) / cw)) + 1, int64_t(0), n);
  // Nothing to draw when the line is empty or the painted area lies wholly in the gutter.
  if (to <= from) return;
  // Both ends of the slice are character boundaries, so no UTF-8 sequence is cut in two.
  const size_t byteFrom = characters.byteOffset(from);
  const QString text = QString::fromUtf8(row.text.data() + byteFrom, qsizetype(characters.byteOffset(to) - byteFrom));
  const std::vector<int> starts = characters.utf16Starts(from, to);

  QList<QTextLayout::FormatRange> formats;
  // Clips a character range to the laid-out stretch and turns it into a UTF-16 start and length.
  // For a stretch from 2048, the range 2040 to 2060 becomes 2048 to 2060, read from starts[0] and
  // starts[12]. An upper bound equal to `to` is valid because starts has one entry more than there
  // are characters.
  auto add = [&](int64_t lower, int64_t upper, const QTextCharFormat& format) {
    lower = std::max(lower, from);
    upper = std::min(upper, to);
    if (lower >= upper) return;
    const int start = starts[size_t(lower - from)];
    formats.append({start, starts[size_t(upper - from)] - start, format});
  };
  for (const HighlightSpan& span : row.spans) {
    QTextCharFormat format;
    format.setForeground(ThemeColors::resolve(spanColor(span.kind, palette), this));
    add(span.range.lower, span.range.upper, format);
  }
  // Sets only a background, so the syntax colours under the changed part stay.
  if (row.highlight) {
    QTextCharFormat format;
    format.setBackground(ThemeColors::resolve(palette.currentMatchColor, this));
    add(row.highlight->lower, row.highlight->upper, format);
  }
  QTextLayout layout(text, font);
  layout.setFormats(formats);
  QTextOption option;
  // Only one line is created below, so text wrapped onto a second one would not be drawn.
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  painter.setPen(ThemeColors::resolve(palette.textColor, this));
  // The stretch begins at character `from`, so it is shifted by that many columns to stay in
  // place: x 36, 8-pixel characters and from 2048 give 16420.
  layout.draw(&painter, QPointF(x + cw * double(from), y));
}

void DiffPaneView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are resolved during painting, so a repaint is enough to pick up the new palette.
  if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace quarn
