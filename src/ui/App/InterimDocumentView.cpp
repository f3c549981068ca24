/*
 * Draws a document in a canvas beside a vertical scroller and keeps the two in step. The scroll
 * model holds the position: the wheel and the scroller change it, and scrolled() copies it to the
 * canvas. The buffer is held weakly here, so a released document counts as zero lines.
 */
#include "ui/App/InterimDocumentView.h"

#include <QWheelEvent>

#include "UI/Theme.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/ScrollHost.h"

namespace quarn {

InterimDocumentView::InterimDocumentView(QWidget* parent) : QWidget(parent), canvas_(new CanvasTextView(this)) {
  scroll_ = std::make_unique<ScrollHost>(this, /*horizontal=*/false, [this] { scrolled(); });
  canvas_->setFocusPolicy(Qt::StrongFocus);
}

// Defaulted here because destroying the unique_ptr needs the complete ScrollHost type.
InterimDocumentView::~InterimDocumentView() = default;

void InterimDocumentView::setBuffer(const std::shared_ptr<PieceTableBuffer>& buffer) {
  buffer_ = buffer;
  canvas_->buffer = buffer;
  canvas_->topPosition = 0;
  scroll_->model.topPosition = 0;
  canvas_->rebindProgressiveRedraw();
  refreshLineCount();
}

void InterimDocumentView::refreshLineCount() {
  auto buffer = buffer_.lock();
  scroll_->model.setLineCount(buffer ? buffer->lineCount() : 0);
  scroll_->sync();
  canvas_->update();
}

void InterimDocumentView::layoutContent() {
  QRect content = scroll_->layoutScrollers(rect());
  canvas_->setGeometry(content);
  double rowHeight = Theme::lineHeight();
  // A row height of zero gives no visible rows instead of a division by zero.
  scroll_->model.visibleLineCount = rowHeight > 0 ? content.height() / rowHeight : 0;
  scroll_->model.clamp();
  scroll_->sync();
}

void InterimDocumentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

void InterimDocumentView::wheelEvent(QWheelEvent* event) {
  double rowHeight = Theme::lineHeight();
  if (rowHeight <= 0) return;
  QPoint pixels = event->pixelDelta();
  // One wheel notch up is 120, so -120 / 120 * 3 moves three rows up; a pixel delta of -40 with
  // rows 20 high moves two rows down.
  double rows = pixels.isNull() ? -event->angleDelta().y() / 120.0 * 3 : -pixels.y() / rowHeight;
  scroll_->model.setTopPosition(scroll_->model.topPosition + rows);
  scroll_->sync();
  scrolled();
}

void InterimDocumentView::scrolled() {
  canvas_->topPosition = scroll_->model.topPosition;
  canvas_->update();
}

}  // namespace quarn
