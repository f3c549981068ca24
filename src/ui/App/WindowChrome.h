#pragma once
// The window's header, its view preferences (the toggles every window shares and the minimap's
// switch), and the update banner, offered when an update is announced. The chrome alone works the
// header's pills out, from HeaderState, whenever the document, its save or its file changes; other
// areas ask it to refresh. It answers the view commands: each toggle writes the view preferences,
// whose change every window's lenses apply; outline mode and the review of changes are the text
// lens binding's. Main thread.
#include <memory>
#include <optional>

#include "App/DocumentSession.h"
#include "App/HeaderState.h"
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

// What the header shows that areas above the chrome own: the document's save and lock, and the
// state of its file on disk.
class HeaderFacts {
 public:
  virtual ~HeaderFacts() = default;
  // What the save state and the disk pill are worked out from.
  virtual HeaderState::Inputs headerInputs() const = 0;
  // A save is being written: the state pill reads "Saving…".
  virtual bool isSaveInProgress() const = 0;
};

class WindowChrome final : public ViewCommandActions, public WindowDocumentListener {
 public:
  // Without a store the view toggles are kept in memory only; the minimap's switch is the editor
  // settings' (nothing: the window's own).
  WindowChrome(WindowContext& context, WindowLayout& layout,
               std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<MinimapPreferences> minimap);
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // The area that answers for the save and the file on disk, once it is made; until then the
  // header shows no save state.
  void useHeaderFacts(const HeaderFacts* facts) { facts_ = facts; }
  // The header's pills, each worked out from HeaderState: the save state ("Saving…" while a write
  // runs), the disk pill, the type pill's encoding and the connection pill; then the inspector and
  // the ribbon's save commands follow. Refreshing changes nothing but what is shown.
  void refreshHeader();
  // The header and the breadcrumb, then the structure (sticky lines, folds, then whatever follows
  // the structure) and the ribbon: after a new document or lens.
  void refreshHeaderStatus();
  // The connection pill alone: the remote document's host, and whether its connection was lost.
  void refreshConnection();

  // WindowDocumentListener: the header follows every edit, the document's becoming editable, a
  // write begun or ended, the lock and a new document.
  void documentEdited(const DocumentEdit&) override { refreshHeader(); }
  void editableDidChange() override { refreshHeader(); }
  void saveStateDidChange() override { refreshHeader(); }
  void documentDidChange() override { refreshHeader(); }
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
  const HeaderFacts* facts_ = nullptr;
  NotificationCenter::Token updateAvailable_;
};

}  // namespace quarn
