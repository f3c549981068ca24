#include "ui/Dock/DockSplitView.h"

#include <QMouseEvent>
#include <QSplitterHandle>

namespace quarn {

// Tracks the drag itself so each proposed position passes the layout's limits before it moves.
class DockSplitHandle : public QSplitterHandle {
 public:
  DockSplitHandle(Qt::Orientation orientation, DockSplitView* split) : QSplitterHandle(orientation, split), split_(split) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QSplitterHandle::mousePressEvent(event);
    // Qt widens a thin handle by margins to make it easier to grab; the divider starts after them.
    const QMargins margins = contentsMargins();
    grabOffset_ = along(event->position().toPoint()) - (orientation() == Qt::Horizontal ? margins.left() : margins.top());
    split_->isDraggingDivider_ = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!split_->isDraggingDivider_) return;
    const int proposed = along(split_->mapFromGlobal(event->globalPosition().toPoint())) - grabOffset_;
    split_->dragDivider(split_->indexOf(this), proposed);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) split_->isDraggingDivider_ = false;
  }

 private:
  int along(QPoint point) const { return orientation() == Qt::Horizontal ? point.x() : point.y(); }

  DockSplitView* split_;
  int grabOffset_ = 0;
};

DockSplitView::DockSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setChildrenCollapsible(false);
  setOpaqueResize(true);
  setHandleWidth(1);
}

void DockSplitView::dragDivider(int index, int proposed) {
  const int position = constrainDividerPosition ? constrainDividerPosition(index, proposed) : proposed;
  moveSplitter(position, index);
}

QSplitterHandle* DockSplitView::createHandle() { return new DockSplitHandle(orientation(), this); }

}  // namespace quarn
