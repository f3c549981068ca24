#include "ui/App/WindowChrome.h"

#include <QPointer>

#include "App/HeaderState.h"
#include "Editing/EditController.h"
#include "Language/HighlightProvider.h"
#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Chrome/HeaderBarView.h"
#include "ui/Chrome/UpdateBanner.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

std::shared_ptr<DefaultsStore> storeOrOwn(const std::shared_ptr<DefaultsStore>& defaults,
                                          std::shared_ptr<DefaultsStore>& own) {
  if (defaults) return defaults;
  return own = JSONFileDefaultsStore::memoryOnly("This window keeps no settings.");
}

}  // namespace

WindowChrome::WindowChrome(MainWindowController& window, std::shared_ptr<DefaultsStore> defaults,
                           std::shared_ptr<MinimapPreferences> minimap)
    : viewPreferences(storeOrOwn(defaults, ownDefaults), NotificationCenter::defaultCenter(), std::move(minimap)),
      window_(window) {}

void WindowChrome::refreshHeaderStatus() {
  HeaderBarView& header = *window_.headerBar();
  const HeaderState::Connection connection = HeaderState::connection(window_.remote);
  header.setConnection(connection.host, connection.lost ? HeaderBarView::ConnectionStatus::lost
                                                        : HeaderBarView::ConnectionStatus::connected);
  header.setEncodingSuffix(HeaderState::encodingSuffix(window_.session.encoding));
  updateBreadcrumb();
  window_.textBinding().updateSticky();
  window_.textBinding().updateFoldableRegions();
  window_.refreshRibbon();
  if (window_.documentController) window_.documentController->dock().refresh(DockPanel::inspector);
}

void WindowChrome::updateBreadcrumb() {
  std::shared_ptr<StructureProvider> structure = window_.currentStructureProvider();
  std::shared_ptr<EditController> controller = window_.editorView()->editController();
  const int64_t caret = controller ? controller->carets().primary.head : 0;
  std::vector<BreadcrumbSegment> segments = HeaderState::breadcrumb(window_.viewMode(), structure.get(), caret);
  HeaderBarView& header = *window_.headerBar();
  if (segments.empty()) return header.setBreadcrumb({}, [](int64_t) {});
  QPointer<MainWindowController> window(&window_);
  header.setBreadcrumb(segments, [window](int64_t offset) {
    if (!window) return;
    if (auto controller = window->editorView()->editController()) controller->select({offset, offset});
    window->editorView()->setFocus();
  });
}

void WindowChrome::applyViewPreferences() {
  window_.textBinding().applyViewPreferences();
  window_.refreshRibbon();
}

void WindowChrome::showUpdateAvailableBanner(const UpdateFeed& feed) {
  const bool isActive = window_.documentController && window_.documentController->active() == &window_;
  Notification carrying{std::string(kUpdateAvailableNotification), feed};
  // The download goes through the client's approved path only; without one nothing is fetched.
  QPointer<MainWindowController> window(&window_);
  UpdateBanner::offer(*window_.banner(), carrying, isActive, [window](const UpdateFeed& offered) {
    if (window && window->chrome().updateDownloader) window->chrome().updateDownloader(offered);
  });
}

}  // namespace quarn
