/*
 * Draws a document's rows as coloured text and narrows them to those a filter matches. configure()
 * has to come first, since filtering works on lineSource_ and painting reads bytes through
 * reader_. A filter runs in the coordinator, whose callbacks hand new rows to lens_, announce
 * growth and publish the match count. Painting goes the other way: lens_ calls drawRow() for a
 * row, which finds its byte range, measures the columns in view, colours them by the rules and
 * passes the cells to the text painter.
 */
#include "ui/Lenses/LogView.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Model/DocumentByteReader.h"
#include "Model/TextBuffer.h"
#include "Rendering/ColumnMetrics.h"
#include "UI/Theme.h"
#include "ui/Rendering/CellTextPainter.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

LogView::LogView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lens_ = new RowLensView(this);
  layout->addWidget(lens_);
  setFocusProxy(lens_);
  lens_->drawRow = [this](QPainter& painter, int64_t row, const QRectF& rect, double xOffset) {
    drawRow(painter, row, rect, xOffset);
  };
}

LogView::~LogView() { filterCoordinator_.cancel(); }

void LogView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  lens_->setFocus(event->reason());
}

// The old filter is cancelled before anything is replaced, because its callbacks set rows on the
// same lens_. filterQuery_ and filterReadout_ keep their values here; applyFilter() is what resets
// them.
void LogView::configure(std::shared_ptr<RowSource> source, std::shared_ptr<DocumentByteReader> reader) {
  filterCoordinator_.cancel();
  reader_ = reader;
  lineSource_ = source;
  activeSource_ = source;
  lens_->setSource(source);
  // Rows whose bytes are still arriving shimmer.
  lens_->setProgressiveByteSource(reader ? reader->progressiveByteSource() : nullptr);
}

void LogView::applyFilter(const std::optional<std::string>& text) {
  // An empty string becomes nullopt, so the later tests of query and filterQuery_ need to know
  // only one form of "no filter".
  std::optional<std::string> query = text && !text->empty() ? text : std::nullopt;
  filterQuery_ = query;
  // A new filter has counted nothing yet; the status bar keeps the last count until it has.
  filterReadout_ = std::nullopt;
  // reapplyFilterIfBaseGrew() compares against this count to tell whether rows were added that the
  // filter does not cover.
  baseRowsWhenFiltered_ = lineSource_ ? lineSource_->rowCount() : 0;
  // The callbacks may run after the view is gone; the QPointer is null by then and each of them
  // checks it.
  QPointer<LogView> self(this);
  activeSource_ = filterCoordinator_.apply(
      query, lineSource_, reader_.lock(),
      [self](std::shared_ptr<RowSource> source) {
        if (self) self->lens_->setSource(std::move(source));
      },
      [self] {
        if (self) self->lens_->rowCountDidChange(false);
      },
      [self](int64_t matches, bool complete) {
        if (!self) return;
        // Stored before the listener is called, so a listener that asks filterReadout() gets the
        // same count.
        self->filterReadout_ = FilterReadout{matches, complete};
        if (self->onFilterReadout) self->onFilterReadout(self->filterReadout_);
      });
  if (!query) {
    filterReadout_ = std::nullopt;
    if (onFilterReadout) onFilterReadout(std::nullopt);
  }
}

void LogView::reapplyFilterIfBaseGrew() {
  if (!filterQuery_ || !lineSource_ || !filterCoordinator_.missesRowsOf(*lineSource_, baseRowsWhenFiltered_)) return;
  // Taken before the filter restarts, which replaces the rows. It is a byte offset, as row numbers
  // mean something else in another set of rows.
  const std::optional<int64_t> place = lens_->readingPlace();
  applyFilter(filterQuery_);
  if (place) lens_->goToRowHolding(*place);
}

namespace {

// The part of a row the view can show: the characters of columns [0, toColumn) need at most this
// many bytes, unless zero-width characters pile up.
int64_t bytesForColumns(int64_t toColumn) { return 4 * toColumn + 16; }

}  // namespace

MeasuredLine LogView::measureRow(DocumentByteReader& reader, ByteRange range, int64_t toColumn) const {
  const WrapLayout& tabMath = ColumnMetrics::cachedColumnMath();
  // A row whose columns in view lie in its first bytes reads only those.
  const int64_t reach = bytesForColumns(toColumn);
  // For toColumn 120 the reach is 4 * 120 + 16 = 496 bytes, so a 10,000-byte row is first tried
  // from its first 496. If those turn out to hold fewer than 120 columns, the code falls through
  // to the full range.
  if (reach < range.count() && reach <= MeasuredLine::kWholeUpTo) {
    Bytes head(static_cast<size_t>(reach));
    // A failed read (negative) leaves no bytes, and a short one drops the zeros that would
    // otherwise be measured as text.
    head.resize(size_t(std::clamp<int64_t>(reader.read(range.lower, head), 0, reach)));
    MeasuredLine measured = MeasuredLine::over(std::move(head), reach, tabMath);
    if (measured.prefixColumns() >= toColumn) return measured;
  }
  if (const auto* text = dynamic_cast<const TextBuffer*>(&reader)) return MeasuredLine::read(*text, range, tabMath);
  // drawRow() has already cut the range to kMaxRowBytes, which bounds this allocation.
  Bytes whole(static_cast<size_t>(range.count()));
  whole.resize(size_t(std::clamp<int64_t>(reader.read(range.lower, whole), 0, range.count())));
  return MeasuredLine::over(std::move(whole), int64_t(whole.size()), tabMath);
}

const HighlightRules& LogView::highlightRules() {
  if (!highlightRules_) highlightRules_ = HighlightRules::defaults();
  return *highlightRules_;
}

void LogView::drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset) {
  std::shared_ptr<DocumentByteReader> reader = reader_.lock();
  if (!activeSource_ || !reader) return;
  ByteRange range = activeSource_->byteRange(row);
  if (range.isEmpty()) return;
  range.upper = std::min(range.upper, range.lower + kMaxRowBytes);
  const double charWidth = Theme::charWidth();
  // Written as a negation so that NaN is turned away along with zero and negative widths, before
  // the divisions below.
  if (!(charWidth > 0)) return;

  // Only the characters in view are measured, coloured and drawn, as the editor draws long lines.
  const int64_t fromColumn = std::max<int64_t>(int64_t(std::floor((xOffset - kLeftPadding) / charWidth)) - 1, 0);
  // With 8-pixel characters, xOffset 806 and a width of 800, fromColumn is 100 - 1 = 99 and
  // toColumn 99 + 100 + 2 = 201: the 100 columns in view and one more on either side.
  const int64_t toColumn = fromColumn + int64_t(std::ceil(rect.width() / charWidth)) + 2;
  const MeasuredLine line = measureRow(*reader, range, toColumn);
  const RowCells cells = line.cells(fromColumn, toColumn);
  const auto [first, last] = cells.inView(fromColumn, toColumn);
  // The row ends left of the view. Going on would also index cells[last - 1] with nothing in
  // range.
  if (first >= last) return;

  const QColor textColor = ThemeColors::resolve(Theme::palette().textColor, this);
  std::vector<QColor> colors(last - first, textColor);
  // The rules count bytes from the start of the row, as the cells do; range.lower turns that into
  // a document offset.
  const HighlightRules::RowReader read = [&](ByteRange part) {
    Bytes bytes(size_t(std::max<int64_t>(part.count(), 0)));
    const int64_t got = reader->read(range.lower + part.lower, bytes);
    bytes.resize(size_t(std::clamp<int64_t>(got, 0, int64_t(bytes.size()))));
    return bytes;
  };
  const ByteRange slice{cells.cells[first].byte, cells.cells[last - 1].endByte()};
  // A later match overrides an earlier one where they overlap; a match that starts inside a
  // character colours it.
  for (const HighlightRules::ByteColorRange& match : highlightRules().sliceColorRanges(read, range.count(), slice)) {
    const QColor color = ThemeColors::resolve(Theme::color(match.color), this);
    size_t i = cells.firstCell(match.range.lower);
    // For a character on bytes 10 to 12 and a match from byte 11, the cell before ends at 13, past
    // 11, so i steps back to include it.
    if (i > 0 && cells.cells[i - 1].endByte() > match.range.lower) --i;
    // A match may begin left of the view, in the margin the rules read; without the max, i - first
    // would wrap around.
    for (i = std::max(i, first); i < last && cells.cells[i].byte < match.range.upper; ++i) colors[i - first] = color;
  }
  CellTextPainter::ofEditorFont(textPainter_)
      .draw(painter, cells, first, last, colors, kLeftPadding - xOffset, charWidth, rect.top() + 1);
}

}  // namespace quarn
