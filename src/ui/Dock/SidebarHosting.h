#pragma once
// What the dock asks of the active window's layout: fill a region with panels, or empty it.
#include <optional>
#include <string>
#include <vector>

#include "UI/Docking/DockModel.h"
#include "ui/Dock/SidebarContainerView.h"

namespace quarn {

class SidebarHosting {
 public:
  virtual ~SidebarHosting() = default;
  virtual void showSidebar(DockSide side, std::vector<SidebarContainerView::Panel> panels,
                           std::optional<std::string> selected) = 0;
  virtual void hideSidebar(DockSide side) = 0;
  // The top-level window the layout shows in; none while it is in no window.
  virtual QWidget* hostWindow() const = 0;
};

}  // namespace quarn
