#include "ui/AI/ChatTranscriptView.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// The most a scroller counts to; a taller transcript scrolls a step of its scroller per several
// pixels.
constexpr int64_t kScrollerRange = int64_t(1) << 30;

}  // namespace

ChatTranscriptView::ChatTranscriptView(QWidget* parent) : QWidget(parent), layout_(kEndMargin, kEndMargin) {
  setFocusPolicy(Qt::StrongFocus);
  rowHost_ = new QWidget(this);
  rowHost_->installEventFilter(this);
  scroller_ = new QScrollBar(Qt::Vertical, this);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->hide();
  connect(scroller_, &QAbstractSlider::actionTriggered, this, &ChatTranscriptView::scrollerMoved);
}

ChatTranscriptView::~ChatTranscriptView() {
  // The rows go with the host; none of them reaches the transcript while it does.
  for (const Row& row : rows_) row.widget->disconnect(this);
  rows_.clear();
  placed_.clear();
  delete rowHost_;
}

int ChatTranscriptView::scrollerExtent() const {
  QStyleOption option;
  option.initFrom(this);
  const int overlap = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &option, this);
  return std::max(0, style()->pixelMetric(QStyle::PM_ScrollBarExtent, &option, scroller_) - overlap);
}

int ChatTranscriptView::rowWidth() const { return std::max(0, width() - 2 * kSideMargin - scrollerExtent()); }

std::optional<size_t> ChatTranscriptView::indexOf(const QWidget* row) const {
  // Rows change at the end, where a reply grows: look there first.
  for (size_t i = rows_.size(); i-- > 0;) {
    if (rows_[i].widget == row) return i;
  }
  return std::nullopt;
}

void ChatTranscriptView::fitRow(QWidget* row) const {
  const int width = rowWidth();
  if (row->width() == width) return;
  row->resize(width, row->height());
  // A hidden row hears of its size when shown; its text is laid out for the width it has now.
  if (row->isHidden() && row->layout()) {
    row->layout()->invalidate();
    row->layout()->activate();
  }
}

int ChatTranscriptView::measure(QWidget* row) const {
  if (row->hasHeightForWidth()) return std::max(0, row->heightForWidth(rowWidth()));
  return std::max(0, row->sizeHint().height());
}

void ChatTranscriptView::insertRow(size_t at, QWidget* row, bool startsTurn) {
  at = std::min(at, rows_.size());
  if (row->parentWidget() != rowHost_) row->setParent(rowHost_);
  row->hide();
  fitRow(row);
  rows_.insert(rows_.begin() + ptrdiff_t(at), Row{row, startsTurn});
  layout_.insert(at, measure(row), startsTurn ? kTurnSpacing : 0);
  connect(row, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
  placeSoon();
}

void ChatTranscriptView::removeRow(QWidget* row) {
  if (!indexOf(row)) return;
  row->disconnect(this);
  forget(row);
  row->hide();
}

void ChatTranscriptView::forget(QObject* row) {
  // Only the address is read: the row may be half destroyed.
  for (size_t i = rows_.size(); i-- > 0;) {
    if (rows_[i].widget != row) continue;
    rows_.erase(rows_.begin() + ptrdiff_t(i));
    layout_.erase(i);
    break;
  }
  std::erase(placed_, row);
  placeSoon();
}

void ChatTranscriptView::rowChanged(QWidget* row) {
  if (std::optional<size_t> at = indexOf(row)) layout_.setHeight(*at, measure(row));
  placeSoon();
}

void ChatTranscriptView::placeSoon() {
  if (placeQueued_) return;
  placeQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { place(); }, Qt::QueuedConnection);
}

void ChatTranscriptView::place() {
  placeQueued_ = false;
  // Showing a row sends it events, which may ask for another placing: that one comes later.
  if (placing_) return placeSoon();
  placing_ = true;
  layout_.setViewportHeight(height());
  // The rows near the view take its width and are measured again. A new height moves the rows
  // below the view's row (or, at the end, the view itself): measure the rows then near it too.
  TranscriptLayout::Span span;
  for (int pass = 0; pass < 4; ++pass) {
    span = layout_.rowsNear(height());
    bool changed = false;
    for (size_t i = span.first; i < span.last; ++i) {
      fitRow(rows_[i].widget);
      const int height = measure(rows_[i].widget);
      if (height == layout_.height(i)) continue;
      layout_.setHeight(i, height);
      changed = true;
    }
    if (!changed) break;
  }
  const int64_t y = layout_.scrollY();
  std::vector<QWidget*> placed;
  placed.reserve(span.last - span.first);
  for (size_t i = span.first; i < span.last; ++i) {
    QWidget* row = rows_[i].widget;
    row->setGeometry(kSideMargin, int(layout_.top(i) - y), rowWidth(), int(layout_.height(i)));
    placed.push_back(row);
  }
  QWidget* focused = QApplication::focusWidget();
  for (QWidget* row : placed_) {
    if (std::find(placed.begin(), placed.end(), row) != placed.end()) continue;
    // The keys the row had stay with the transcript, which scrolls on.
    if (focused && (row == focused || row->isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
    row->hide();
  }
  for (QWidget* row : placed) {
    if (row->isHidden()) row->show();
  }
  placed_ = std::move(placed);
  syncScroller();
  placing_ = false;
}

void ChatTranscriptView::syncScroller() {
  const int64_t end = layout_.maxScrollY();
  scrollerScale_ = end > kScrollerRange ? (end + kScrollerRange - 1) / kScrollerRange : 1;
  scroller_->setRange(0, int(end / scrollerScale_));
  scroller_->setPageStep(std::max(1, int(height() / scrollerScale_)));
  scroller_->setSingleStep(std::max(1, int(kLineStep / scrollerScale_)));
  scroller_->setValue(layout_.followsEnd() ? scroller_->maximum() : int(layout_.scrollY() / scrollerScale_));
  scroller_->setVisible(end > 0);
}

void ChatTranscriptView::scrollerMoved(int action) {
  // Steps move by pixels whatever the scroller's scale; the knob goes where it is dragged.
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return scrollBy(kLineStep);
    case QAbstractSlider::SliderSingleStepSub: return scrollBy(-kLineStep);
    case QAbstractSlider::SliderPageStepAdd: return scrollBy(height());
    case QAbstractSlider::SliderPageStepSub: return scrollBy(-height());
    case QAbstractSlider::SliderToMinimum: layout_.scrollTo(0); break;
    case QAbstractSlider::SliderToMaximum: layout_.scrollToEnd(); break;
    default: {
      const int position = scroller_->sliderPosition();
      if (position >= scroller_->maximum()) {
        layout_.scrollToEnd();
      } else {
        layout_.scrollTo(int64_t(position) * scrollerScale_);
      }
    }
  }
  place();
}

void ChatTranscriptView::scrollBy(int64_t dy) {
  layout_.scrollBy(dy);
  place();
}

void ChatTranscriptView::scrollToEnd() {
  layout_.scrollToEnd();
  placeSoon();
}

std::vector<QWidget*> ChatTranscriptView::placedRows() const { return placed_; }

void ChatTranscriptView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rowHost_->setGeometry(rect());
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
  scroller_->setGeometry(width() - extent, 0, extent, height());
  scroller_->raise();
  place();
}

void ChatTranscriptView::wheelEvent(QWheelEvent* event) {
  const QPoint pixels = event->pixelDelta();
  const int64_t dy = !pixels.isNull()
                         ? -pixels.y()
                         : -std::lround(event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kLineStep);
  if (dy == 0) return event->ignore();
  scrollBy(dy);
  event->accept();
}

void ChatTranscriptView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::MoveToNextPage) {
    scrollBy(height() - kLineStep);
  } else if (event == QKeySequence::MoveToPreviousPage) {
    scrollBy(kLineStep - height());
  } else if (event == QKeySequence::MoveToStartOfDocument) {
    layout_.scrollTo(0);
    place();
  } else if (event == QKeySequence::MoveToEndOfDocument) {
    scrollToEnd();
  } else if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
    scrollBy(kLineStep);
  } else if (event->key() == Qt::Key_Up && event->modifiers() == Qt::NoModifier) {
    scrollBy(-kLineStep);
  } else if (event == QKeySequence::Copy) {
    Q_EMIT copyRequested();
  } else {
    return QWidget::keyPressEvent(event);
  }
  event->accept();
}

bool ChatTranscriptView::eventFilter(QObject* watched, QEvent* event) {
  // A shown row asks for a new size (its text came back laid out again, say).
  if (watched == rowHost_ && event->type() == QEvent::LayoutRequest) placeSoon();
  return QWidget::eventFilter(watched, event);
}

}  // namespace quarn
