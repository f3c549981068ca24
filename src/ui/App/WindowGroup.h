#pragma once
// The window's place among the program's tabs: the group's dock and its panels, whether the window
// is the one shown in front, the group's folder, files and commands. A window on its own is in no group: it has
// no panels, is never in front, and has no folder or files of a group. Main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "Project/WorkspaceListing.h"
#include "UI/Docking/DockModel.h"

class QWidget;

namespace quarn {

class WindowGroup {
 public:
  virtual ~WindowGroup() = default;
  // Part of the program's group of windows, which keeps the frames; alone, the window keeps its own.
  virtual bool isInGroup() const = 0;
  // The window its group shows in front.
  virtual bool isActiveInGroup() const = 0;
  // The dock's panels of the window's group.
  virtual void refreshPanel(DockPanel panel) = 0;
  virtual bool isPanelVisible(DockPanel panel) const = 0;
  virtual void togglePanel(DockPanel panel) = 0;
  // The panel floats out of the group's dock.
  virtual void floatOutPanel(DockPanel panel) = 0;
  // The window's structure changed: whatever follows it (the group's outline) refreshes.
  virtual void structureChanged() = 0;
  // The tab group holding the window, made current; none for a window on its own.
  virtual QWidget* showInGroup() = 0;
  // Tells the window's group this window is the active one.
  virtual void didBecomeActive() = 0;
  // The program is quitting: its quit flow has the windows until it ends.
  virtual bool isQuitting() const = 0;
  // The only window of a session that finished launching.
  virtual bool isLastWindowOfLiveSession() const = 0;
  virtual void requestQuit() = 0;
  // Hides the window, takes it out of its group and tells the group it is gone; deleted later.
  virtual void closeForGood() = 0;
  // The folder a new shell starts in when the document has none.
  virtual std::optional<std::filesystem::path> workingDirectory() const = 0;
  // Opens the file through the program's document controller; false for a window on its own.
  virtual bool openInGroup(const std::filesystem::path& url) = 0;
  // The files of the windows of this window's group.
  virtual std::optional<std::vector<std::filesystem::path>> openFiles() const = 0;
  // The group's workspace folder, which the quick open lists.
  virtual std::optional<std::filesystem::path> workspaceRoot() const = 0;
  // How the group's folder panel lists that folder; none before it has a listing.
  virtual std::optional<WorkspaceListing> workspaceListing() const = 0;
  // Runs `build` with the group's commands aimed at this window (its ribbon's buttons are built so).
  virtual void withCommandsScopedToWindow(const std::function<void()>& build) = 0;
};

}  // namespace quarn
