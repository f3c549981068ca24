#pragma once
// Every decision of the dock lives in the application's defaults, never in a window, so the dock
// survives relaunches and follows the user from window to window. This reads and writes those
// keys; a stored text that does not parse, or a side the panel may not take, reads as the default.
// Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UI/Docking/DockModel.h"

namespace quarn {

class DefaultsStore;

class DockStore {
 public:
  explicit DockStore(std::shared_ptr<DefaultsStore> defaults);

  // "dock.<panel>.visible", "dock.<panel>.placement", "dock.<panel>.side",
  // "dock.side.<side>.selected".
  static std::string visibleKey(DockPanel panel);
  static std::string placementKey(DockPanel panel);
  static std::string sideKey(DockPanel panel);
  static std::string selectedKey(DockSide side);

  // Absent, or anything but a Boolean, is hidden.
  bool isVisible(DockPanel panel) const;
  void setVisible(DockPanel panel, bool visible);
  // Floating only for the stored text "floating".
  Placement placement(DockPanel panel) const;
  void setPlacement(DockPanel panel, Placement placement);
  // The stored side when it is a side word the panel may take, else the panel's default side.
  DockSide dockSide(DockPanel panel) const;
  void setDockSide(DockPanel panel, DockSide side);
  // The panel id the side's sidebar last showed, as stored.
  std::optional<std::string> selected(DockSide side) const;
  void setSelected(DockSide side, std::string_view panelID);
  // The visible, docked panels whose side is `side`, in case order.
  std::vector<DockPanel> panelsDockedAt(DockSide side) const;

  DefaultsStore& defaults() const { return *defaults_; }

 private:
  std::shared_ptr<DefaultsStore> defaults_;
};

}  // namespace quarn
