#pragma once
// The window's header status and breadcrumb, its view preferences (the toggles every window
// shares and the minimap's switch), and the update banner, offered when an update is announced.
// It answers the view commands: each toggle writes the view preferences, whose change every
// window's lenses apply; outline mode and the review of changes are the text lens binding's.
// Main thread.
#include <memory>
#include <optional>

#include "App/DocumentSession.h"
#include "Commands/CommandScope.h"
#include "Model/DocumentViewMode.h"
#include "Remote/RemoteDocumentContext.h"
#include "Settings/ViewPreferences.h"
#include "Update/UpdateFeed.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowLayout.h"

namespace quarn {

class WindowChrome final : public ViewCommandActions {
 public:
  // Without a store the view toggles are kept in memory only; the minimap's switch is the editor
  // settings' (nothing: the window's own).
  WindowChrome(WindowContext& context, WindowLayout& layout,
               std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<MinimapPreferences> minimap);
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // The connection pill, the type pill's encoding, the breadcrumb, then the structure (sticky
  // lines, folds, then whatever follows the structure), ribbon and inspector refreshes.
  void refreshHeaderStatus();
  // The connection pill: the remote document's host, and whether its connection was lost.
  void refreshConnection();
  // The structure path around the caret; a segment moves the caret to its node.
  void updateBreadcrumb();

  void toggleWrap() override;
  bool valueDecorationsEnabled() const override;
  void toggleValueDecorations() override;
  bool allowsOutlineMode() const override;
  bool isOutlineModeOn() const override;
  void toggleOutlineMode() override;
  bool rainbowEnabled() const override;
  void toggleRainbow() override;
  bool stickyScrollEnabled() const override;
  void toggleStickyScroll() override;
  bool isMinimapEnabled() const override;
  void toggleMinimap() override;
  bool ribbonEnabled() const override;
  void toggleRibbon() override;
  bool changeBarsEnabled() const override;
  void toggleChangeBars() override;
  bool hasChangesAgainstSavedFile() const override;
  void showChangesWindow() override;

  // The store behind the view toggles when the services give none (made before them).
  std::shared_ptr<DefaultsStore> ownDefaults;
  ViewPreferences viewPreferences;
  // The update client's approved download, which checks the package's size and SHA-256; none
  // until a client is installed, and "Download" then only hides the banner.
  UpdateDownloader updateDownloader;

 private:
  WindowContext& context_;
  WindowLayout& layout_;
  NotificationCenter::Token updateAvailable_;
};

}  // namespace quarn
