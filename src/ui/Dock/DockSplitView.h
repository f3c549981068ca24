#pragma once
// The dock's split view. It knows when the user is dragging one of its dividers, which is the only
// time the layout keeps a region's size, and it asks the layout where a dragged divider may go.
// Qt moves dividers from the handles, so the handles report both. Main thread.
#include <QSplitter>
#include <functional>

namespace quarn {

class DockSplitView : public QSplitter {
  Q_OBJECT

 public:
  explicit DockSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

  // True exactly while the user drags a divider.
  bool isDraggingDivider() const { return isDraggingDivider_; }
  // Where the divider before widget `index` may go when dragged to `proposed` (a position along
  // the split, the extent of everything before the divider); unset, anywhere Qt allows.
  std::function<int(int index, int proposed)> constrainDividerPosition;
  // Moves the divider before widget `index` as the user's drag would.
  void dragDivider(int index, int proposed);
  // Moves it there without asking the limits: the layout's own placements.
  void setDividerPosition(int index, int position) { moveSplitter(position, index); }

 protected:
  QSplitterHandle* createHandle() override;

 private:
  friend class DockSplitHandle;
  bool isDraggingDivider_ = false;
};

}  // namespace quarn
