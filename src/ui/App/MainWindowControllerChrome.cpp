// The window's header status and breadcrumb, its read-only lock, the view toggles every window
// shares and the update banner.
#include <QPointer>

#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "Language/HighlightProvider.h"
#include "Language/LanguageDetector.h"
#include "UI/Theme.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/UpdateBanner.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

// MARK: Header status

void MainWindowController::refreshHeaderStatus() {
  const HeaderState::Connection connection = HeaderState::connection(remote);
  headerBar_->setConnection(connection.host, connection.lost ? HeaderBarView::ConnectionStatus::lost
                                                             : HeaderBarView::ConnectionStatus::connected);
  headerBar_->setEncodingSuffix(HeaderState::encodingSuffix(session.encoding));
  updateBreadcrumb();
  structure_.binding->updateSticky();
  structure_.binding->updateFoldableRegions();
  refreshRibbon();
  if (documentController) documentController->dock().refresh(DockPanel::inspector);
}

DiskChangeStatus MainWindowController::effectiveDiskChangeStatus() const {
  return HeaderState::effectiveDiskChangeStatus(remote.has_value(), session.fileURL.has_value(), diskChangeStatus());
}

std::string MainWindowController::languageName(const std::filesystem::path& url) {
  return LanguageDetector::languageName(url);
}

void MainWindowController::updateBreadcrumb() {
  std::shared_ptr<StructureProvider> structure = currentStructureProvider();
  std::shared_ptr<EditController> controller = editController();
  const int64_t caret = controller ? controller->carets().primary.head : 0;
  std::vector<BreadcrumbSegment> segments = HeaderState::breadcrumb(viewMode(), structure.get(), caret);
  if (segments.empty()) return headerBar_->setBreadcrumb({}, [](int64_t) {});
  QPointer<MainWindowController> window(this);
  headerBar_->setBreadcrumb(segments, [window](int64_t offset) {
    if (!window) return;
    if (auto controller = window->editController()) controller->select({offset, offset});
    window->editorView_->setFocus();
  });
}

// MARK: Lock

void MainWindowController::toggleLock() {
  if (!lock_->toggle()) return;
  refreshHeaderState();
  refreshRibbon();
}

void MainWindowController::reapplyLockToBuffer() {
  // A running write keeps the buffer locked against edits too.
  lock_->reapply(originalBytesUnavailable(), saveCoordinator_->needsRebaseline() || isSaveInProgress());
}

// MARK: View preferences

ViewPreferences& MainWindowController::viewPreferences() const {
  if (!chrome_.viewPreferences) {
    std::shared_ptr<DefaultsStore> store = services_.defaults;
    if (!store) store = chrome_.viewDefaults = JSONFileDefaultsStore::memoryOnly("This window keeps no settings.");
    chrome_.viewPreferences = std::make_unique<ViewPreferences>(store, NotificationCenter::defaultCenter());
  }
  return *chrome_.viewPreferences;
}

bool MainWindowController::valueDecorationsEnabled() const { return viewPreferences().valueDecorationsEnabled(); }

bool MainWindowController::stickyScrollEnabled() const { return viewPreferences().stickyScrollEnabled(); }

void MainWindowController::toggleRainbow() { viewPreferences().toggleRainbow(); }

void MainWindowController::toggleStickyScroll() { viewPreferences().toggleStickyScroll(); }

void MainWindowController::applyViewPreferences() {
  structure_.binding->viewPreferencesDidChange();
  const bool wrap = viewPreferences().wrapEnabled();
  if (editorView_->isWrapEnabled() != wrap) editorView_->setWrapEnabled(wrap);
  refreshRibbon();
}

// MARK: Update banner

void MainWindowController::updateAvailable(const Notification& notification) {
  if (std::optional<UpdateFeed> feed = UpdateOffer::feed(notification.object)) showUpdateAvailableBanner(*feed);
}

void MainWindowController::showUpdateAvailableBanner(const UpdateFeed& feed) {
  const bool isActive = documentController && documentController->active() == this;
  Notification carrying{std::string(kUpdateAvailableNotification), feed};
  // The download goes through the client's approved path only; without one nothing is fetched.
  QPointer<MainWindowController> window(this);
  UpdateBanner::offer(*banner_, carrying, isActive, [window](const UpdateFeed& offered) {
    if (window && window->updateDownloader) window->updateDownloader(offered);
  });
}

}  // namespace quarn
