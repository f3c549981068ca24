/*
 * Shows a source's decoded rows by giving a child RowLensView the source and a callback that
 * paints one row. Progress reports from the source come back here, refresh the lens's row count
 * and then go on to onRowsCounted. Both callbacks hold the view through a QPointer, so a call
 * after the view is gone does nothing.
 */
#include "ui/Rendering/EncodedTextView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include "UI/Theme.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Toolkit/EditorFont.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

EncodedTextView::EncodedTextView(QWidget* parent) : QWidget(parent), lens_(new RowLensView(this)) {
  // The lens takes the keys; focus given to this view passes on to it.
  setFocusProxy(lens_);
  lens_->drawRow = [view = QPointer<EncodedTextView>(this)](QPainter& painter, int64_t row, const QRectF& rect,
                                                            double xOffset) {
    if (view) view->drawRow(painter, row, rect, xOffset);
  };
}

void EncodedTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  lens_->setGeometry(rect());
}

void EncodedTextView::setSource(std::shared_ptr<EncodedRowTextSource> source) {
  // The old source may live on with other owners, so its callback is taken off first; for the same
  // source, the callback set below replaces it.
  if (source_ && source_ != source) source_->setOnProgress({});
  source_ = std::move(source);
  if (source_) {
    source_->setOnProgress([view = QPointer<EncodedTextView>(this)](int64_t rows, bool done) {
      if (!view) return;
      view->lens_->rowCountDidChange(/*stickToBottom=*/false);
      if (view->onRowsCounted) view->onRowsCounted(rows, done);
    });
  }
  lens_->setSource(source_);
  lens_->setProgressiveByteSource(source_ ? source_->progressiveByteSource() : nullptr);
}

void EncodedTextView::drawRow(QPainter& painter, int64_t row, const QRectF& rect, double xOffset) const {
  if (!source_) return;
  const std::string text = source_->rowText(row, kRowBytes);
  if (text.empty()) return;
  const QFont font = EditorFont::font();
  painter.setFont(font);
  painter.setPen(ThemeColors::resolve(Theme::palette().textColor, this));
  const double top = rect.top() + 1;
  // drawText takes the baseline, not the top: a row at 40 with an ascent of 12 is written at 53.
  painter.drawText(QPointF(kLeftPadding - xOffset, top + QFontMetricsF(font).ascent()), QString::fromStdString(text));
}

}  // namespace quarn
