#include "ui/Lenses/LogView.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Encoding/UTF8Decoding.h"
#include "Model/DocumentByteReader.h"
#include "UI/Theme.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/UI/EditorFont.h"
#include "ui/UI/ThemeColors.h"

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
  std::optional<std::string> query = text && !text->empty() ? text : std::nullopt;
  filterQuery_ = query;
  // A new filter has counted nothing yet; the status bar keeps the last count until it has.
  filterReadout_ = std::nullopt;
  baseRowsWhenFiltered_ = lineSource_ ? lineSource_->rowCount() : 0;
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
        self->filterReadout_ = FilterReadout{matches, complete};
        if (self->onFilterReadout) self->onFilterReadout(self->filterReadout_);
      });
  if (!query) {
    filterReadout_ = std::nullopt;
    if (onFilterReadout) onFilterReadout(std::nullopt);
  }
}

void LogView::reapplyFilterIfBaseGrew() {
  if (filterQuery_ && lineSource_ && lineSource_->rowCount() > baseRowsWhenFiltered_) applyFilter(filterQuery_);
}

void LogView::drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset) {
  std::shared_ptr<DocumentByteReader> reader = reader_.lock();
  if (!activeSource_ || !reader) return;
  ByteRange range = activeSource_->byteRange(row);
  if (range.isEmpty()) return;
  rowBuffer_.resize(size_t(std::min(range.count(), kMaxRowBytes)));
  int64_t got = reader->read(range.lower, rowBuffer_);
  if (got <= 0) return;
  QString text = QString::fromStdString(decodeUTF8Replacing(std::span<const uint8_t>(rowBuffer_.data(), size_t(got))));

  QTextCharFormat base;
  base.setForeground(ThemeColors::resolve(Theme::palette().textColor, this));
  QList<QTextLayout::FormatRange> formats;
  formats.append({0, int(text.size()), base});
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  for (const HighlightRules::ColorRange& colored :
       highlightRules.colorRanges(std::u16string_view(units, text.size()))) {
    if (colored.location < 0 || colored.location + colored.length > text.size()) continue;
    QTextCharFormat format;
    format.setForeground(ThemeColors::resolve(Theme::color(colored.color), this));
    formats.append({colored.location, colored.length, format});
  }
  QTextLayout layout(text, EditorFont::font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setFormats(formats);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  layout.draw(&painter, QPointF(kLeftPadding - xOffset, rect.top() + 1));
}

}  // namespace quarn
