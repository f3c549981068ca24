#pragma once
// The window's header status and breadcrumb, the view toggles every window shares and the update
// banner. Main thread.
#include <memory>

#include "Settings/ViewPreferences.h"
#include "Update/UpdateFeed.h"
#include "platform/DefaultsStore.h"

namespace quarn {

class MainWindowController;

class WindowChrome {
 public:
  // Without a store the view toggles are kept in memory only.
  WindowChrome(MainWindowController& window, std::shared_ptr<DefaultsStore> defaults);
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // The connection pill, the type pill's encoding, the breadcrumb, then the structure, ribbon and
  // inspector refreshes.
  void refreshHeaderStatus();
  // The structure path around the caret; a segment moves the caret to its node.
  void updateBreadcrumb();
  // Sticky lines, folds, wrapping and the ribbon follow the toggles.
  void applyViewPreferences();
  // "Download" goes through the window's update downloader; without one it only hides the banner.
  void showUpdateAvailableBanner(const UpdateFeed& feed);

  // The store behind the view toggles when the services give none (made before them).
  std::shared_ptr<DefaultsStore> ownDefaults;
  ViewPreferences viewPreferences;
  // The update client's approved download, which checks the package's size and SHA-256; none
  // until a client is installed, and "Download" then only hides the banner.
  UpdateDownloader updateDownloader;

 private:
  MainWindowController& window_;
};

}  // namespace quarn
