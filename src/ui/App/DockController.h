#pragma once
// The one authority over the application's dock: which panels show, at which side each docks,
// which float in windows of their own and which panel each sidebar shows. It keeps no state of a
// window: every decision is read from and written to the defaults, so the dock survives
// relaunches and follows the user from window to window. Docked panels go into the active
// window's layout (the host); floating ones into windows this controller owns. A panel without a
// descriptor is left alone by everything but hide. It answers the dock's commands itself. Main
// thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CommandScope.h"
#include "UI/Docking/DockModel.h"
#include "UI/Docking/DockStore.h"
#include "ui/Dock/DockPanelDescriptor.h"
#include "ui/Dock/FloatingPanelWindowController.h"
#include "ui/Dock/SidebarHosting.h"

namespace quarn {

class DefaultsStore;
class WorkspaceContentViewController;

class DockController final : public DockCommandActions {
 public:
  explicit DockController(std::shared_ptr<DefaultsStore> defaults);
  ~DockController() override;
  DockController(const DockController&) = delete;
  DockController& operator=(const DockController&) = delete;

  // One per panel, before the first window is adopted; a later one for the same panel replaces it.
  void registerDescriptor(std::shared_ptr<DockPanelDescriptor> descriptor);
  std::shared_ptr<DockPanelDescriptor> descriptor(DockPanel panel) const;
  // The registered descriptors in case order.
  std::vector<std::shared_ptr<DockPanelDescriptor>> orderedDescriptors() const;

  // "dock.<panel>.visible", "dock.<panel>.placement", "dock.side.<side>.selected".
  static std::string visibleKey(DockPanel panel) { return DockStore::visibleKey(panel); }
  static std::string placementKey(DockPanel panel) { return DockStore::placementKey(panel); }
  static std::string selectedKey(DockSide side) { return DockStore::selectedKey(side); }

  // Makes the panel visible, brings it to the front of its region and places it (a floating
  // window becomes the active window).
  void show(DockPanel panel);
  // Clears the flag and tells the windows even without a descriptor.
  void hide(DockPanel panel);
  bool isVisible(DockPanel panel) const { return store_.isVisible(panel); }
  // Asks a visible panel's descriptor to refresh.
  void refresh(DockPanel panel);
  // Hides the panel if visible and throws its content away.
  void reset(DockPanel panel);

  Placement placement(DockPanel panel) const { return store_.placement(panel); }
  void setPlacement(DockPanel panel, Placement placement);
  // Floating becomes docked; anything else, nothing stored included, floats.
  void toggleDocked(DockPanel panel) override;

  DockSide dockSide(DockPanel panel) const override { return store_.dockSide(panel); }
  // A side the panel may not take changes nothing.
  void setDockSide(DockPanel panel, DockSide side);
  // Only for panels with two sides.
  void toggleSide(DockPanel panel) override;

  // The dock's commands (DockCommandActions).
  bool isPanelVisible(DockPanel panel) const override { return isVisible(panel); }
  // Shown by the user: a panel with a field for typing takes the keys at once.
  void showPanel(DockPanel panel) override;
  void hidePanel(DockPanel panel) override { hide(panel); }
  bool isPanelFloating(DockPanel panel) const override { return placement(panel) == Placement::floating; }
  bool hasWorkspaceFolderView() const override { return folderView() != nullptr; }
  bool showsHiddenFiles() const override;
  void toggleHiddenFiles() override;

  // The active window's layout (or none): the docked panels move there and the old host's
  // sidebars close.
  void activeWindowChanged(const std::shared_ptr<SidebarHosting>& host);
  std::shared_ptr<SidebarHosting> host() const { return host_.lock(); }

  // At launch, before the first window: the inspector never comes back by itself.
  void clearPanelsThatDoNotRestore();
  // Once per launch, after the first window shows: floating panels reopen without becoming the
  // active window. Docked ones appear as soon as a window is the host.
  void restorePersistedPanels();
  bool didRestorePanels() const { return didRestorePanels_; }

  // The panel's floating window while it has one.
  FloatingPanelWindowController* floatingHost(DockPanel panel) const;
  const DockStore& store() const { return store_; }

 private:
  // The navigator's folder section, once the navigator made its content and a folder is open in
  // it; looking never makes the content.
  WorkspaceContentViewController* folderView() const;
  void bringToFrontOfItsRegion(DockPanel panel);
  void refreshSidebar(DockSide side);
  void place(DockPanel panel, Placement placement, bool activating);
  std::unique_ptr<FloatingPanelWindowController> makeFloating(const std::shared_ptr<DockPanelDescriptor>& descriptor,
                                                              QWidget* content);
  // Closes the panel's floating window without telling its close callback.
  void closeFloating(DockPanel panel);
  void dropFloatingHost(DockPanel panel);
  void notifyVisibilityChanged();

  std::shared_ptr<DefaultsStore> defaults_;
  DockStore store_;
  std::weak_ptr<SidebarHosting> host_;
  std::map<DockPanel, std::shared_ptr<DockPanelDescriptor>> descriptors_;
  std::map<DockPanel, std::unique_ptr<FloatingPanelWindowController>> floatingHosts_;
  bool didRestorePanels_ = false;
  // Callbacks of floating windows outlive nothing: they check this first.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
