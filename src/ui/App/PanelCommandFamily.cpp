/*
 * Carries out panel commands by passing them to the dock, which is fetched through dock_ on each
 * call instead of being kept, so the first command may be what creates it. The hidden-files
 * commands go around the dock: they look up the navigator's folder tree through folderView and
 * read or flip its flag directly. Without such a tree the questions answer false and the toggle
 * does nothing.
 */
#include "ui/App/PanelCommandFamily.h"

#include "ui/App/DockController.h"
#include "ui/Dock/Panels/NavigatorContentViewController.h"
#include "ui/Dock/Panels/WorkspaceContentViewController.h"

namespace quarn {

bool PanelCommandFamily::isPanelVisible(DockPanel panel) const { return dock_().isVisible(panel); }

void PanelCommandFamily::showPanel(DockPanel panel) {
  DockController& dock = dock_();
  dock.show(panel);
  // A panel with a field for typing (the shell's command, the SQL statement) takes the keys at once.
  std::shared_ptr<DockPanelDescriptor> shown = dock.descriptor(panel);
  QWidget* content = shown ? shown->contentViewController() : nullptr;
  // The focus proxy is what marks content with a field for typing; setFocus on the content passes
  // the keys on to it. Content without one leaves the focus where it was.
  if (content && content->focusProxy() && content->isVisible()) content->setFocus(Qt::OtherFocusReason);
}

void PanelCommandFamily::hidePanel(DockPanel panel) { dock_().hide(panel); }
DockSide PanelCommandFamily::dockSide(DockPanel panel) const { return dock_().dockSide(panel); }
void PanelCommandFamily::toggleSide(DockPanel panel) { dock_().toggleSide(panel); }
bool PanelCommandFamily::isPanelFloating(DockPanel panel) const {
  return dock_().placement(panel) == Placement::floating;
}
void PanelCommandFamily::toggleDocked(DockPanel panel) { dock_().toggleDocked(panel); }
bool PanelCommandFamily::hasWorkspaceFolderView() const { return folderView() != nullptr; }

bool PanelCommandFamily::showsHiddenFiles() const {
  WorkspaceContentViewController* folder = folderView();
  return folder && folder->showHidden;
}

void PanelCommandFamily::toggleHiddenFiles() {
  if (WorkspaceContentViewController* folder = folderView()) {
    folder->showHidden = !folder->showHidden;
    // The flag alone changes nothing on screen; the tree is listed again to apply it.
    folder->reload();
  }
}

WorkspaceContentViewController* PanelCommandFamily::folderView() const {
  auto* navigator = dynamic_cast<LazyContentDockPanelDescriptor<NavigatorContentViewController>*>(
      dock_().descriptor(DockPanel::navigator).get());
  // The cast gives null for a missing or different descriptor, and existing() for content not made
  // yet; both end as "no folder view".
  NavigatorContentViewController* content = navigator ? navigator->lazyContent().existing() : nullptr;
  return content ? content->folderVC() : nullptr;
}

}  // namespace quarn
