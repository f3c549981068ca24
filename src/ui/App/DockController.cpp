/*
 * Keeps the stored dock state and what is on screen in step. Changes are written to the store
 * first; the sidebars and floating windows are then rebuilt from it, so later steps read the new
 * values. Docked content goes through refreshSidebar to the current host, floating content through
 * place into a window held in floatingHosts_. A floating window can end in two ways: closeFloating
 * detaches it silently, while its own close runs the callback set in makeFloating.
 */
#include "ui/App/DockController.h"

#include "UI/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "ui/Dock/Panels/NavigatorContentViewController.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"

namespace quarn {

// The parameter is empty after the move, so the store is built from the member, which works
// because defaults_ is declared before store_.
DockController::DockController(std::shared_ptr<DefaultsStore> defaults)
    : defaults_(std::move(defaults)), store_(defaults_) {}

DockController::~DockController() {
  // The floating windows go with the dock; their content stays with the descriptors.
  for (auto& [panel, floating] : floatingHosts_) floating->detach();
}

void DockController::registerDescriptor(std::shared_ptr<DockPanelDescriptor> descriptor) {
  // std::move is only a cast here, so panel() is still read through a full pointer before the
  // assignment empties it. Null is ignored.
  if (descriptor) descriptors_[descriptor->panel()] = std::move(descriptor);
}

std::shared_ptr<DockPanelDescriptor> DockController::descriptor(DockPanel panel) const {
  auto found = descriptors_.find(panel);
  return found == descriptors_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<DockPanelDescriptor>> DockController::orderedDescriptors() const {
  std::vector<std::shared_ptr<DockPanelDescriptor>> ordered;
  for (DockPanel panel : kAllDockPanels)
    if (auto found = descriptor(panel)) ordered.push_back(std::move(found));
  return ordered;
}

FloatingPanelWindowController* DockController::floatingHost(DockPanel panel) const {
  auto found = floatingHosts_.find(panel);
  return found == floatingHosts_.end() ? nullptr : found->second.get();
}

// Windows refresh their ribbons when a panel comes or goes.
void DockController::notifyVisibilityChanged() {
  NotificationCenter::defaultCenter().post(kDockVisibilityChangedNotification);
}

// The flag is stored before the notification so that listeners read the new state, and the panel
// is selected before place, because refreshSidebar passes the stored selection on.
void DockController::show(DockPanel panel) {
  auto found = descriptor(panel);
  if (!found) return;
  found->willShow();
  store_.setVisible(panel, true);
  notifyVisibilityChanged();
  bringToFrontOfItsRegion(panel);
  place(panel, store_.placement(panel), true);
}

// closeFloating bypasses the window's close callback, so didHide runs once here and not again from
// there.
void DockController::hide(DockPanel panel) {
  store_.setVisible(panel, false);
  notifyVisibilityChanged();
  if (auto found = descriptor(panel)) found->didHide();
  closeFloating(panel);
  refreshSidebar(dockSide(panel));
}

void DockController::refresh(DockPanel panel) {
  if (!store_.isVisible(panel)) return;
  if (auto found = descriptor(panel)) found->refresh();
}

// The panel is hidden first, so its floating window is gone before the content is discarded.
// didHide also runs for a panel that was already hidden, and a second time for one that was
// visible.
void DockController::reset(DockPanel panel) {
  auto found = descriptor(panel);
  if (!found) return;
  if (store_.isVisible(panel)) hide(panel);
  found->didHide();
  found->discardContent();
}

void DockController::setPlacement(DockPanel panel, Placement placement) {
  const Placement old = store_.placement(panel);
  // Stored even for a hidden panel, so its next show uses the new placement.
  store_.setPlacement(panel, placement);
  if (!store_.isVisible(panel) || old == placement) return;
  bringToFrontOfItsRegion(panel);
  place(panel, placement, true);
}

void DockController::toggleDocked(DockPanel panel) {
  setPlacement(panel, store_.placement(panel) == Placement::floating ? Placement::docked : Placement::floating);
}

void DockController::setDockSide(DockPanel panel, DockSide side) {
  if (!isAllowed(panel, side)) return;
  const DockSide old = dockSide(panel);
  if (old == side) return;
  store_.setDockSide(panel, side);
  // A hidden or floating panel only has its side remembered; no sidebar changes until it docks
  // there.
  if (!store_.isVisible(panel) || store_.placement(panel) == Placement::floating) return;
  bringToFrontOfItsRegion(panel);
  refreshSidebar(old);
  refreshSidebar(side);
}

void DockController::toggleSide(DockPanel panel) {
  auto sides = allowedSides(panel);
  // With sides {a, b}, a panel at a goes to b, and one at b goes to a; with a single side there is
  // nothing to switch to.
  if (sides.size() != 2) return;
  const DockSide current = dockSide(panel);
  setDockSide(panel, current == sides[0] ? sides[1] : sides[0]);
}

void DockController::bringToFrontOfItsRegion(DockPanel panel) {
  // A floating panel is in no sidebar, so selecting it would displace the selection of one that is
  // docked.
  if (store_.placement(panel) == Placement::floating) return;
  store_.setSelected(dockSide(panel), toString(panel));
}

void DockController::refreshSidebar(DockSide side) {
  std::shared_ptr<SidebarHosting> current = host_.lock();
  // Without a host nothing is drawn, but the store keeps the state and activeWindowChanged
  // rebuilds both sidebars from it later.
  if (!current) return;
  std::vector<SidebarContainerView::Panel> panels;
  for (DockPanel panel : store_.panelsDockedAt(side)) {
    auto found = descriptor(panel);
    if (!found) continue;
    panels.push_back({std::string(toString(panel)), std::string(title(panel)), found->contentViewController(),
                      found->minimumDockedHeight()});
  }
  if (panels.empty())
    current->hideSidebar(side);
  else
    current->showSidebar(side, std::move(panels), store_.selected(side));
}

void DockController::place(DockPanel panel, Placement placement, bool activating) {
  auto found = descriptor(panel);
  if (!found) return;
  QWidget* content = found->contentViewController();
  if (placement == Placement::docked) {
    // The floating window lets go of the content before the sidebar takes it, as a widget has one
    // parent at a time.
    closeFloating(panel);
    refreshSidebar(dockSide(panel));
    return;
  }
  FloatingPanelWindowController* floating = floatingHost(panel);
  // Content made anew since the window opened goes into a window of its own.
  if (floating && floating->contentController() != content) {
    closeFloating(panel);
    floating = nullptr;
  }
  // A Qt parent deletes its children along with itself, so the content leaves the sidebar's
  // widgets before that sidebar is rebuilt without it.
  if (!floating && content) content->setParent(nullptr);
  refreshSidebar(dockSide(panel));
  if (!floating) floating = (floatingHosts_[panel] = makeFloating(found, content)).get();
  floating->showWindow(activating);
}

std::unique_ptr<FloatingPanelWindowController> DockController::makeFloating(
    const std::shared_ptr<DockPanelDescriptor>& descriptor, QWidget* content) {
  const DockPanel panel = descriptor->panel();
  FloatingPanelWindowController::Setup setup{std::string(title(panel)), descriptor->floatingSize(),
                                             "QuarnDock." + std::string(toString(panel)), defaults_, {}};
  // Collects the frames of the other panels' visible windows for the new window's setup: with two
  // others open and one of them hidden, one frame is passed.
  for (const auto& [other, floating] : floatingHosts_) {
    const QWidget* window = floating ? floating->window() : nullptr;
    if (other == panel || !window || !window->isVisible()) continue;
    const QRect frame = window->geometry();
    setup.openFrames.push_back({frame.x(), frame.y(), frame.width(), frame.height()});
  }
  auto floating = std::make_unique<FloatingPanelWindowController>(std::move(setup), content);
  // Callbacks hold this weak pointer because a window may outlive the dock through deleteLater;
  // once it has expired, they must not touch the dock.
  std::weak_ptr<const int> alive = lifetime_;
  // The captured descriptor keeps itself alive, so didHide can run before the check. No sidebar is
  // refreshed, since a floating panel was in none.
  floating->onClosed = [this, alive, descriptor, panel] {
    descriptor->didHide();
    if (alive.expired()) return;
    dropFloatingHost(panel);
    store_.setVisible(panel, false);
    notifyVisibilityChanged();
  };
  floating->onBecameKey = [descriptor] { descriptor->didBecomeKey(); };
  // Redocking closes this window from inside its own callback, which works because
  // dropFloatingHost defers the deletion.
  floating->onRedock = [this, alive, panel] {
    if (!alive.expired()) setPlacement(panel, Placement::docked);
  };
  return floating;
}

void DockController::closeFloating(DockPanel panel) {
  FloatingPanelWindowController* floating = floatingHost(panel);
  if (!floating) return;
  // Read before detach, while the window can still be the active one.
  const bool hadKeyboard = floating->window() && floating->window()->isActiveWindow();
  floating->detach();
  dropFloatingHost(panel);
  // A window closed while it is the active one leaves the keyboard nowhere, or where the window
  // manager likes: the document window, where a redocked panel goes, takes it, so its keys and
  // tool tips work at once.
  if (!hadKeyboard) return;
  if (std::shared_ptr<SidebarHosting> current = host_.lock())
    if (QWidget* window = current->hostWindow()) window->activateWindow();
}

void DockController::dropFloatingHost(DockPanel panel) {
  auto found = floatingHosts_.find(panel);
  if (found == floatingHosts_.end()) return;
  // The window may be in the middle of one of its own events (its close, the redock click).
  found->second.release()->deleteLater();
  // The entry holds null after release, so erasing it deletes nothing; the event loop deletes the
  // window later.
  floatingHosts_.erase(found);
}

void DockController::activeWindowChanged(const std::shared_ptr<SidebarHosting>& host) {
  std::shared_ptr<SidebarHosting> old = host_.lock();
  if (old == host) return;
  host_ = host;
  // The old host gives up the panels before the new one shows them, because each panel has a
  // single content widget.
  if (old)
    for (DockSide side : kAllDockSides) old->hideSidebar(side);
  for (DockSide side : kAllDockSides) refreshSidebar(side);
  for (const auto& each : orderedDescriptors()) {
    // Panels whose policy is always refresh even while hidden; the others wait until they are
    // visible.
    if (each->refreshPolicy() == DockPanelRefreshPolicy::always || store_.isVisible(each->panel())) each->refresh();
  }
}

void DockController::clearPanelsThatDoNotRestore() {
  if (!store_.isVisible(DockPanel::inspector)) return;
  // Only the flag is cleared: hide would also reach for a sidebar and a window, and neither exists
  // before the first window.
  store_.setVisible(DockPanel::inspector, false);
  notifyVisibilityChanged();
}

void DockController::restorePersistedPanels() {
  if (didRestorePanels_) return;
  didRestorePanels_ = true;
  for (const auto& each : orderedDescriptors()) {
    const DockPanel panel = each->panel();
    if (!store_.isVisible(panel)) continue;
    each->willShow();
    // Docked panels get willShow only, as adopting the host already put them in its sidebars.
    if (store_.placement(panel) == Placement::floating) place(panel, Placement::floating, false);
  }
}

// MARK: The dock's commands

void DockController::showPanel(DockPanel panel) {
  show(panel);
  // A panel with a field for typing (the shell's command, the SQL statement) takes the keys at once.
  std::shared_ptr<DockPanelDescriptor> shown = descriptor(panel);
  QWidget* content = shown ? shown->contentViewController() : nullptr;
  // A focus proxy marks content with a field for typing. Content that is not on screen, as when
  // there is no host, is left alone.
  if (content && content->focusProxy() && content->isVisible()) content->setFocus(Qt::OtherFocusReason);
}

bool DockController::showsHiddenFiles() const {
  WorkspaceContentViewController* folder = folderView();
  return folder && folder->showHidden;
}

void DockController::toggleHiddenFiles() {
  if (WorkspaceContentViewController* folder = folderView()) {
    folder->showHidden = !folder->showHidden;
    folder->reload();
  }
}

WorkspaceContentViewController* DockController::folderView() const {
  // A dynamic_cast of null gives null, so a missing navigator ends as no folder view. The raw
  // pointer outlives the temporary because descriptors_ also holds the descriptor.
  auto* navigator = dynamic_cast<LazyContentDockPanelDescriptor<NavigatorContentViewController>*>(
      descriptor(DockPanel::navigator).get());
  NavigatorContentViewController* content = navigator ? navigator->lazyContent().existing() : nullptr;
  return content ? content->folderVC() : nullptr;
}

}  // namespace quarn
