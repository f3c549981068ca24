#include "ui/Rendering/RowLensView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Lenses/RowLookup.h"
#include "UI/Theme.h"
#include "platform/HostWait.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Rendering/ShimmerAnimator.h"
#include "ui/Rendering/WheelDelta.h"
#include "ui/Toolkit/ThemeColors.h"

namespace quarn {

namespace {

// The top that shows the last row on the bottom edge, a page of rows above it, as the text lens
// ends; fewer rows than the view holds stay at the top.
double endTop(const VirtualScrollModel& model) {
  return std::max(double(model.lineCount) - model.visibleLineCount, 0.0);
}

}  // namespace

// Lies over the whole view, its scrollers included; a click on it gives the wait up (the row under
// the pointer is not the one the user sees), the wheel reaches the view below.
class RowLensView::PictureUntilPlaced final : public QWidget {
 public:
  PictureUntilPlaced(RowLensView& view, const QPixmap& picture) : QWidget(&view), view_(view), picture_(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(view.rect());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), ThemeColors::resolve(Theme::palette().backgroundColor, this));
    painter.drawPixmap(0, 0, picture_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    view_.pendingOffset_.reset();
    view_.keepPictureOnlyWhileWaiting();
    view_.update();
  }

 private:
  RowLensView& view_;
  const QPixmap picture_;
};

RowLensView::RowLensView(QWidget* parent) : QWidget(parent), rowHeight_(Theme::lineHeight()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  scroll_ = new ScrollHost(this, /*horizontal=*/true, [view = QPointer<RowLensView>(this)] {
    if (view) view->refresh();
  });
  // The token dies with the view, so the observer never outlives it.
  themeChanged_ = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                  [this](const Notification&) { themeChanged(); });
}

// The ready callback left on the progressive source holds the view weakly; clearing it here could
// take it from another view of the same document that installed its own since.
RowLensView::~RowLensView() = default;

void RowLensView::setSource(std::shared_ptr<RowSource> source) {
  forgetEndRequest();
  pendingOffset_.reset();
  pendingRow_.reset();
  source_ = source;
  scroll_->model = VirtualScrollModel{};
  scroll_->model.setLineCount(source ? source->rowCount() : 0);
  updateViewport();
  refresh();
}

void RowLensView::setProgressiveByteSource(std::shared_ptr<ProgressiveByteSource> source) {
  if (progressiveByteSource_ && progressiveByteSource_ != source) progressiveByteSource_->setOnReady({});
  progressiveByteSource_ = std::move(source);
  if (progressiveByteSource_) {
    progressiveByteSource_->setOnReady([view = QPointer<RowLensView>(this)] {
      if (view) view->update();
    });
  }
}

void RowLensView::rowCountDidChange(bool stickToBottom) {
  std::shared_ptr<RowSource> rows = source_.lock();
  VirtualScrollModel& model = scroll_->model;
  model.setLineCount(rows ? rows->rowCount() : 0);
  if (stickToBottom) model.setTopPosition(endTop(model));
  if (pendingEndTop_ && (!rows || model.topPosition != *pendingEndTop_)) {
    forgetEndRequest();
  } else if (pendingEndTop_ && rows->isComplete()) {
    forgetEndRequest();
    model.setTopPosition(endTop(model));
  }
  if (pendingRow_ && (!rows || model.topPosition != pendingRow_->top)) {
    pendingRow_.reset();
  } else if (pendingRow_) {
    const bool complete = rows->isComplete();
    model.setTopPosition(double(pendingRow_->row));
    if (complete || pendingRow_->row < model.lineCount) {
      pendingRow_.reset();
    } else {
      pendingRow_->top = model.topPosition;
    }
  }
  if (pendingOffset_ && (!rows || model.topPosition != pendingOffset_->top)) {
    pendingOffset_.reset();
  } else if (pendingOffset_) {
    // Read before the lookup: a source complete by then has its last rows in it.
    const bool complete = rows->isComplete();
    if (std::optional<int64_t> row = RowLookup::rowHolding(*rows, pendingOffset_->offset)) {
      pendingOffset_.reset();
      // The count may have grown since it was read above: the row found may lie past it.
      model.setLineCount(std::max(model.lineCount, rows->rowCount()));
      model.setTopPosition(double(*row));
    } else if (complete) {
      // No rows at all: nothing will come to wait for.
      pendingOffset_.reset();
    }
  }
  refresh();
}

void RowLensView::goToEnd() {
  pendingRow_.reset();
  std::shared_ptr<RowSource> rows = countRows();
  setTop(endTop(scroll_->model));
  if (!rows || rows->isComplete()) return forgetEndRequest();
  pendingEndTop_ = scroll_->model.topPosition;
  if (onGoingToEndChanged) onGoingToEndChanged(true);
}

void RowLensView::forgetEndRequest() {
  if (!pendingEndTop_) return;
  pendingEndTop_.reset();
  if (onGoingToEndChanged) onGoingToEndChanged(false);
}

void RowLensView::goToRow(int64_t row) {
  forgetEndRequest();
  pendingOffset_.reset();
  pendingRow_.reset();
  std::shared_ptr<RowSource> rows = countRows();
  // Read before the count: a source complete by then has all its rows in it.
  const bool complete = !rows || rows->isComplete();
  setTop(double(row));
  // A row the source has not reached yet is gone to once it has.
  if (!complete && row >= scroll_->model.lineCount) pendingRow_ = PendingRow{row, scroll_->model.topPosition};
}

std::shared_ptr<RowSource> RowLensView::countRows() {
  std::shared_ptr<RowSource> rows = source_.lock();
  scroll_->model.setLineCount(rows ? rows->rowCount() : 0);
  return rows;
}

std::optional<int64_t> RowLensView::topByteOffset() const {
  std::shared_ptr<RowSource> rows = source_.lock();
  if (!rows || rows->rowCount() <= 0) return std::nullopt;
  const int64_t top = std::clamp<int64_t>(int64_t(std::floor(scroll_->model.topPosition)), 0, rows->rowCount() - 1);
  return rows->byteRange(top).lower;
}

std::optional<int64_t> RowLensView::readingPlace() const {
  if (pendingOffset_ && scroll_->model.topPosition == pendingOffset_->top) return pendingOffset_->offset;
  return topByteOffset();
}

void RowLensView::goToRowHolding(int64_t offset) {
  forgetEndRequest();
  pendingRow_.reset();
  // A picture shown until this very place is shown stays while the place is waited for again.
  if (!pendingOffset_ || pendingOffset_->offset != offset) dropPicture();
  pendingOffset_.reset();
  std::shared_ptr<RowSource> rows = countRows();
  if (!rows) return dropPicture();
  // Read before the lookup: a source complete by then has its last rows in it.
  const bool complete = rows->isComplete();
  if (std::optional<int64_t> row = RowLookup::rowHolding(*rows, offset)) {
    // The count may have grown since it was read: the row found may lie past it.
    scroll_->model.setLineCount(std::max(scroll_->model.lineCount, rows->rowCount()));
    return setTop(double(*row));
  }
  // As far as the rows go for now: the last whole one, not an open row still growing.
  scroll_->model.setTopPosition(double(std::min(rows->fixedRowCount(), scroll_->model.lineCount) - 1));
  // A complete source without the row has no rows: nothing will come to wait for.
  if (!complete) pendingOffset_ = PendingOffset{offset, scroll_->model.topPosition};
  refresh();
}

void RowLensView::showUntilPlaced(const QPixmap& picture) {
  if (!pendingOffset_ || picture.isNull()) return;
  dropPicture();
  pictureUntilPlaced_ = new PictureUntilPlaced(*this, picture);
  pictureUntilPlaced_->show();
  pictureUntilPlaced_->raise();
}

bool RowLensView::isShowingPictureUntilPlaced() const { return pictureUntilPlaced_ != nullptr; }

void RowLensView::keepPictureOnlyWhileWaiting() {
  if (pendingOffset_ && scroll_->model.topPosition != pendingOffset_->top) pendingOffset_.reset();
  if (!pendingOffset_) dropPicture();
}

void RowLensView::dropPicture() {
  if (!pictureUntilPlaced_) return;
  // Later: a click on the picture may still be being delivered to it.
  pictureUntilPlaced_->hide();
  std::exchange(pictureUntilPlaced_, nullptr)->deleteLater();
}

void RowLensView::setTop(double top) {
  scroll_->model.setTopPosition(top);
  refresh();
}

void RowLensView::updateViewport() {
  VirtualScrollModel& model = scroll_->model;
  // The horizontal scroller covers the bottom of the view: rows under it are not in view.
  rowsBottom_ = double(scroll_->layoutScrollers(rect(), 0).height());
  model.visibleLineCount = rowHeight_ > 0 ? std::max(rowsBottom_ - headerHeight, 0.0) / rowHeight_ : 0;
  model.setViewportWidth(double(width()));
}

void RowLensView::refresh() {
  keepPictureOnlyWhileWaiting();
  scroll_->sync();
  update();
  if (pendingOffset_) {
    lastReportedTopRow_ = -1;
    return;
  }
  const int64_t top = int64_t(scroll_->model.topPosition);
  if (top != lastReportedTopRow_) {
    lastReportedTopRow_ = top;
    if (onTopRowChanged) onTopRowChanged(top);
  }
}

void RowLensView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (pictureUntilPlaced_) pictureUntilPlaced_->setGeometry(rect());
  updateViewport();
  refresh();
}

void RowLensView::themeChanged() {
  rowHeight_ = Theme::lineHeight();
  updateViewport();
  refresh();
}

void RowLensView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) update();
}

ShimmerAnimator& RowLensView::shimmerAnimator() {
  if (!shimmerAnimator_) {
    shimmerAnimator_ = new ShimmerAnimator(this);
    shimmerAnimator_->onTick = [view = QPointer<RowLensView>(this)] {
      if (view) view->update();
    };
  }
  return *shimmerAnimator_;
}

void RowLensView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const ThemePalette& palette = Theme::palette();
  painter.fillRect(event->rect(), ThemeColors::resolve(palette.backgroundColor, this));
  std::shared_ptr<RowSource> rows = source_.lock();
  if (!rows || !(rowHeight_ > 0)) return;

  const VirtualScrollModel& model = scroll_->model;
  const double t = model.topPosition;
  const int64_t count = rows->rowCount();
  const int64_t first = std::max<int64_t>(int64_t(t), 0);
  const int64_t shown = int64_t(std::max(rowsBottom_ - headerHeight, 0.0) / rowHeight_) + 2;
  const int64_t end = std::min(first + shown, count);

  std::vector<ByteRange> pending;
  if (progressiveByteSource_ && first < end) {
    const ByteRange span{rows->byteRange(first).lower, rows->byteRange(end - 1).upper};
    if (!span.isEmpty()) {
      pending = progressiveByteSource_->pendingRanges(span);
      if (!pending.empty()) progressiveByteSource_->warm(span);
    }
  }
  if (shimmerAnimator_ || !pending.empty()) shimmerAnimator().setActive(!pending.empty());
  const LoadingRows loading = [&](int64_t row) {
    const ByteRange range = rows->byteRange(row);
    return std::any_of(pending.begin(), pending.end(),
                       [&](const ByteRange& p) { return p.lower < range.upper && range.lower < p.upper; });
  };
  // A page let go since it was looked at above reads as nothing here and is asked for again; the
  // row shows once it has come.
  const HostWait::WithoutWaiting withoutWaiting;
  if (prepareFrame) prepareFrame(first, end, double(width()), model.xOffset, loading);

  const QColor barColor = ThemeColors::resolve(palette.gutterTextColor, this);
  const double width = double(this->width());
  for (int64_t row = first; row < end; ++row) {
    const QRectF rect(0, headerHeight + rowHeight_ * double(row - first) - (t - double(first)) * rowHeight_, width,
                      rowHeight_);
    if (loading(row)) {
      shimmerAnimator().drawBar(
          painter, QRectF(rect.x() + 6, rect.y() + 2, std::max(0.6 * rect.width() - 6, 0.0), rect.height() - 4),
          barColor);
    } else if (drawRow) {
      painter.save();
      drawRow(painter, row, rect, model.xOffset);
      painter.restore();
    }
  }

  if (headerHeight > 0) {
    const QRectF band(0, 0, width, headerHeight);
    painter.fillRect(band, ThemeColors::resolve(palette.gutterBackgroundColor, this));
    if (drawHeader) {
      painter.save();
      drawHeader(painter, band, model.xOffset);
      painter.restore();
    }
    painter.fillRect(QRectF(0, headerHeight - 1, width, 1), ThemeColors::resolve(palette.gutterSeparatorColor, this));
  }
}

void RowLensView::wheelEvent(QWheelEvent* event) {
  VirtualScrollModel& model = scroll_->model;
  model.setTopPosition(model.topPosition - WheelDelta::rows(*event, rowHeight_));
  model.setXOffset(model.xOffset - WheelDelta::points(*event, Theme::charWidth()));
  refresh();
  event->accept();
}

void RowLensView::keyPressEvent(QKeyEvent* event) {
  const VirtualScrollModel& model = scroll_->model;
  const double t = model.topPosition, page = model.pageRows();
  switch (event->key()) {
    case Qt::Key_Up: setTop(t - 1); return;
    case Qt::Key_Down: setTop(t + 1); return;
    case Qt::Key_PageUp: setTop(t - page); return;
    case Qt::Key_PageDown: setTop(t + page); return;
    case Qt::Key_Home: setTop(0); return;
    case Qt::Key_End: goToEnd(); return;
    default: QWidget::keyPressEvent(event); return;
  }
}

void RowLensView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const double y = event->position().y();
  if (y < headerHeight) return;
  std::shared_ptr<RowSource> rows = source_.lock();
  if (!rows || !(rowHeight_ > 0)) return;
  const double at = scroll_->model.topPosition + (y - headerHeight) / rowHeight_;
  const int64_t row = int64_t(at);
  if (at >= 0 && row < rows->rowCount() && onRowClicked) onRowClicked(row);
}

}  // namespace quarn
