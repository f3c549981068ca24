#pragma once
// A window's arrangement of its editor area and the three dock regions: the left region, the
// centre column and the right region side by side, and inside the centre column the editor area
// over the bottom region. The editor area absorbs every resize of the window. The layout knows no
// panels: the dock hands it ready-made lists, and it reports the user's picks and float-outs back.
// It keeps a region's size only when the user dragged it there. Main thread.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UI/Docking/DockLayoutGeometry.h"
#include "ui/Dock/DockSplitView.h"
#include "ui/Dock/SidebarHosting.h"

namespace quarn {

class DockLayoutController : public QObject, public SidebarHosting {
  Q_OBJECT

 public:
  explicit DockLayoutController(std::shared_ptr<DefaultsStore> defaults);
  // The split views are the window's once it has taken them in; before that they go with this.
  ~DockLayoutController() override;

  // Left region | centre column | right region.
  DockSplitView* editorSplitView() const { return editorSplitView_; }
  // Centre container over the bottom region.
  DockSplitView* centerColumnSplit() const { return centerColumnSplit_; }
  SidebarContainerView* sidebar(DockSide side) const;
  // Where the window puts its editor and bars.
  QWidget* centerContainer() const { return centerContainer_; }

  // The user asked to float the shown panel of a region.
  std::function<void(const std::string& panelID)> onFloatOut;
  // The user picked a panel in a region's switcher.
  std::function<void(DockSide side, const std::string& panelID)> onPanelSelected;

  void showSidebar(DockSide side, std::vector<SidebarContainerView::Panel> panels,
                   std::optional<std::string> selected) override;
  void hideSidebar(DockSide side) override;
  QWidget* hostWindow() const override;

  // The bottom region's shown panel's need, with the switcher's row while several panels share it.
  int minimumBottomHeight() const;
  // Grows a shown bottom region that is lower than its minimum (once more later when the column
  // is too low now).
  void expandBottomToMinimum();
  // Sizes the region as asked within the limits; false when the split is too small for it.
  bool placeDivider(DockSide side, int size);
  // The region's size as laid out, or none while it is hidden.
  std::optional<int> regionSize(DockSide side) const;

  bool isAdjustingSidebars() const { return isAdjustingSidebars_; }
  const DockRegionSizes& sizes() const { return sizes_; }

 private:
  DockSplitView* splitOf(DockSide side) const;
  void retryRegionSize(DockSide side, int size);
  void setRegionSize(DockSide side, int size);
  // The user moved a divider: a drag keeps the region's size.
  void splitterMoved(DockSplitView* split);
  int constrain(DockSplitView* split, int index, int proposed) const;

  QPointer<DockSplitView> editorSplitView_;
  QPointer<DockSplitView> centerColumnSplit_;
  QPointer<SidebarContainerView> leftSidebar_, rightSidebar_, bottomSidebar_;
  QPointer<QWidget> centerContainer_;
  bool isAdjustingSidebars_ = false;
  DockRegionSizes sizes_;
};

}  // namespace quarn
