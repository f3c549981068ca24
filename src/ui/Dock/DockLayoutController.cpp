/*
 * Arranges three hideable regions around a centre, using a horizontal split for left, centre and
 * right and a vertical one nested in its middle for centre and bottom. Showing a region fills it,
 * unhides it and then places its divider from the remembered size; if that fails, one retry
 * follows from the event loop. Drags by the user pass through constrain() while they move and
 * splitterMoved() afterwards, which remembers the new size. The controller's own moves run under
 * isAdjustingSidebars_, which switches both off.
 */
#include "ui/Dock/DockLayoutController.h"

#include <QTimer>

namespace quarn {

namespace {

// While the layout moves its own dividers, neither size keeping nor drag limits apply.
class Adjusting {
 public:
  // Saves the earlier value so that guards can nest: when showSidebar calls expandBottomToMinimum,
  // the inner guard ends by restoring true, and the outer one stays in force.
  explicit Adjusting(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~Adjusting() { flag_ = saved_; }
  Adjusting(const Adjusting&) = delete;
  Adjusting& operator=(const Adjusting&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

DockLayoutController::DockLayoutController(std::shared_ptr<DefaultsStore> defaults)
    : editorSplitView_(new DockSplitView(Qt::Horizontal)),
      centerColumnSplit_(new DockSplitView(Qt::Vertical)),
      leftSidebar_(new SidebarContainerView),
      rightSidebar_(new SidebarContainerView),
      bottomSidebar_(new SidebarContainerView),
      centerContainer_(new QWidget),
      sizes_{std::move(defaults)} {
  editorSplitView_->setObjectName(QStringLiteral("editorSplitView"));
  centerColumnSplit_->setObjectName(QStringLiteral("centerColumnSplit"));
  centerContainer_->setObjectName(QStringLiteral("centerContainer"));
  leftSidebar_->setObjectName(QStringLiteral("leftSidebar"));
  rightSidebar_->setObjectName(QStringLiteral("rightSidebar"));
  bottomSidebar_->setObjectName(QStringLiteral("bottomSidebar"));

  // The centre absorbs resizes; the regions keep their sizes.
  centerColumnSplit_->addWidget(centerContainer_);
  centerColumnSplit_->addWidget(bottomSidebar_);
  centerColumnSplit_->setStretchFactor(0, 1);
  centerColumnSplit_->setStretchFactor(1, 0);
  editorSplitView_->addWidget(leftSidebar_);
  editorSplitView_->addWidget(centerColumnSplit_);
  editorSplitView_->addWidget(rightSidebar_);
  editorSplitView_->setStretchFactor(0, 0);
  editorSplitView_->setStretchFactor(1, 1);
  editorSplitView_->setStretchFactor(2, 0);
  // Regions start hidden, so the first showSidebar sees a hidden region and applies its remembered
  // size.
  for (DockSide side : kAllDockSides) sidebar(side)->hide();

  // The split view can outlive this controller when it has a parent, so the callbacks stored in
  // its widgets check a guarded pointer.
  QPointer<DockLayoutController> self(this);
  for (DockSide side : kAllDockSides) {
    SidebarContainerView* region = sidebar(side);
    region->onFloatOut = [self](const std::string& id) {
      if (self && self->onFloatOut) self->onFloatOut(id);
    };
    region->onSelectionChanged = [self, side](const std::string& id) {
      if (!self) return;
      // Panels in one region can need different heights, so the newly selected one gets its room
      // before the listener hears of it.
      if (side == DockSide::bottom) self->expandBottomToMinimum();
      if (self->onPanelSelected) self->onPanelSelected(side, id);
    };
  }
  for (DockSplitView* split : {editorSplitView_.data(), centerColumnSplit_.data()}) {
    connect(split, &QSplitter::splitterMoved, this, [this, split] { splitterMoved(split); });
    split->constrainDividerPosition = [self, split](int index, int proposed) {
      return self ? self->constrain(split, index, proposed) : proposed;
    };
  }
}

DockLayoutController::~DockLayoutController() {
  // Once placed in a window, the split view belongs to its parent. Only one without a parent is
  // deleted here, and its child widgets go with it.
  if (editorSplitView_ && !editorSplitView_->parent()) delete editorSplitView_.data();
}

SidebarContainerView* DockLayoutController::sidebar(DockSide side) const {
  switch (side) {
    case DockSide::left: return leftSidebar_;
    case DockSide::right: return rightSidebar_;
    case DockSide::bottom: return bottomSidebar_;
  }
  // Reached only for a value outside the three enumerators.
  return leftSidebar_;
}

DockSplitView* DockLayoutController::splitOf(DockSide side) const {
  return side == DockSide::bottom ? centerColumnSplit_ : editorSplitView_;
}

std::optional<int> DockLayoutController::regionSize(DockSide side) const {
  SidebarContainerView* region = sidebar(side);
  // isHidden() tells whether the region itself was hidden, so an open region counts even while its
  // window is not on screen yet.
  if (!region || region->isHidden()) return std::nullopt;
  return side == DockSide::bottom ? region->height() : region->width();
}

void DockLayoutController::showSidebar(DockSide side, std::vector<SidebarContainerView::Panel> panels,
                                       std::optional<std::string> selected) {
  SidebarContainerView* region = sidebar(side);
  DockSplitView* split = splitOf(side);
  if (!region || !split) return;
  Adjusting adjusting(isAdjustingSidebars_);
  region->setPanels(std::move(panels), std::move(selected));
  // Must be read before show(), which clears the hidden state.
  const bool wasHidden = region->isHidden();
  region->show();
  split->refresh();
  // A region that was already open keeps the size it has.
  if (wasHidden) {
    const int size = int(sizes_.size(side));
    if (!placeDivider(side, size)) retryRegionSize(side, size);
  }
  // Also done for a region that was already open, since its new panels may need more height than
  // it has.
  if (side == DockSide::bottom) expandBottomToMinimum();
}

QWidget* DockLayoutController::hostWindow() const {
  QWidget* top = editorSplitView_->window();
  // A widget without a parent is its own window, which here means that no host exists yet.
  return top == editorSplitView_ ? nullptr : top;
}

void DockLayoutController::hideSidebar(DockSide side) {
  SidebarContainerView* region = sidebar(side);
  DockSplitView* split = splitOf(side);
  if (!region || !split) return;
  Adjusting adjusting(isAdjustingSidebars_);
  region->setPanels({}, std::nullopt);
  // The centre takes the room back.
  region->hide();
  split->refresh();
}

int DockLayoutController::minimumBottomHeight() const {
  if (!bottomSidebar_) return 0;
  const SidebarContainerView::Panel* shown = bottomSidebar_->selectedPanel();
  return DockLayoutGeometry::minimumBottomHeight(shown ? shown->minimumContentHeight : 0,
                                                 bottomSidebar_->panels().size(), bottomSidebar_->headerHeight());
}

void DockLayoutController::expandBottomToMinimum() {
  const int minimum = minimumBottomHeight();
  // Only grows the region: with a minimum of 320, a height of 200 leads to a request for 320,
  // while 400 is left alone.
  if (!bottomSidebar_ || bottomSidebar_->isHidden() || bottomSidebar_->height() >= minimum) return;
  Adjusting adjusting(isAdjustingSidebars_);
  if (!placeDivider(DockSide::bottom, minimum)) retryRegionSize(DockSide::bottom, minimum);
}

bool DockLayoutController::placeDivider(DockSide side, int size) {
  DockSplitView* split = splitOf(side);
  if (!split) return false;
  const int divider = split->handleWidth();
  if (side == DockSide::bottom) {
    const int height = split->height();
    std::optional<int> region = DockLayoutGeometry::bottomRegionSize(height, divider, size, minimumBottomHeight());
    if (!region) return false;
    // Divider positions count from the top, so the bottom region's size is subtracted: in a height
    // of 800 with a divider of 1, a region of 280 puts the divider at 519.
    split->setDividerPosition(1, height - *region - divider);
    return true;
  }
  const int width = split->width();
  const DockSide opposite = side == DockSide::left ? DockSide::right : DockSide::left;
  // The opposite region's size, or none if it is hidden, goes into the calculation because both
  // share the width with the centre.
  std::optional<int> region = DockLayoutGeometry::sideRegionSize(width, divider, regionSize(opposite), size);
  if (!region) return false;
  if (side == DockSide::left)
    split->setDividerPosition(1, *region);
  else
    split->setDividerPosition(2, width - *region - divider);
  return true;
}

void DockLayoutController::retryRegionSize(DockSide side, int size) {
  QPointer<DockSplitView> split = splitOf(side);
  // Once, when the window has been laid out; a region still too small then keeps what it has.
  QTimer::singleShot(0, this, [this, split, side, size] {
    if (split && sidebar(side) && !sidebar(side)->isHidden()) placeDivider(side, size);
  });
}

void DockLayoutController::splitterMoved(DockSplitView* split) {
  // Moves made by the layout itself must not overwrite the remembered sizes.
  if (isAdjustingSidebars_ || !centerContainer_) return;
  const bool dragging = split->isDraggingDivider();
  auto keep = [&](DockSide side, bool centreRoomy) {
    std::optional<int> size = regionSize(side);
    // A size is stored only from a drag, and only if neither the centre nor the region is squeezed
    // below its limit, so a cramped layout is not brought back at the next show.
    if (dragging && centreRoomy && size && *size >= DockLayoutGeometry::kSmallestRegion) sizes_.store(side, *size);
  };
  if (split == editorSplitView_) {
    const bool centreRoomy = centerContainer_->width() >= DockLayoutGeometry::kCentreMinimumWidth;
    // Both sides are checked, since moving one divider can push the other.
    keep(DockSide::left, centreRoomy);
    keep(DockSide::right, centreRoomy);
  } else if (split == centerColumnSplit_) {
    keep(DockSide::bottom, centerContainer_->height() >= DockLayoutGeometry::kCentreMinimumHeight);
  }
}

int DockLayoutController::constrain(DockSplitView* split, int index, int proposed) const {
  if (isAdjustingSidebars_) return proposed;
  const int divider = split->handleWidth();
  if (split == centerColumnSplit_)
    return DockLayoutGeometry::limitBottomDivider(split->height(), divider, minimumBottomHeight(), proposed);
  if (split != editorSplitView_) return proposed;
  // A hidden region enters as no size. Divider 1 lies right of the left region and divider 2 left
  // of the right one, matching the indices used in placeDivider.
  const DockLayoutGeometry::EditorSplit state{split->width(), divider, regionSize(DockSide::left),
                                             regionSize(DockSide::right)};
  if (index == 1) return DockLayoutGeometry::limitLeftDivider(state, proposed);
  if (index == 2) return DockLayoutGeometry::limitRightDivider(state, proposed);
  return proposed;
}

}  // namespace quarn
