#pragma once
// The dock's panel commands: the panels' visibility, sides and placement as the dock stores them,
// and the navigator folder tree's hidden files. Owned by the document controller. Main thread.
#include <functional>

#include "Commands/CommandScope.h"

namespace quarn {

class DockController;
class WorkspaceContentViewController;

class PanelCommandFamily final : public DockCommandActions {
 public:
  // The document controller's dock, made on first use.
  explicit PanelCommandFamily(std::function<DockController&()> dock) : dock_(std::move(dock)) {}
  PanelCommandFamily(const PanelCommandFamily&) = delete;
  PanelCommandFamily& operator=(const PanelCommandFamily&) = delete;

  bool isPanelVisible(DockPanel panel) const override;
  // Shown by the user: a panel with a field for typing takes the keys at once.
  void showPanel(DockPanel panel) override;
  void hidePanel(DockPanel panel) override;
  DockSide dockSide(DockPanel panel) const override;
  void toggleSide(DockPanel panel) override;
  bool isPanelFloating(DockPanel panel) const override;
  void toggleDocked(DockPanel panel) override;
  bool hasWorkspaceFolderView() const override;
  bool showsHiddenFiles() const override;
  void toggleHiddenFiles() override;

 private:
  // The navigator's folder section, once the navigator made its content and a folder is open in
  // it; looking never makes the content.
  WorkspaceContentViewController* folderView() const;

  std::function<DockController&()> dock_;
};

}  // namespace quarn
