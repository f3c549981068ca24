// The window's chrome: the header status and breadcrumb, the view toggles every window shares and
// the update banner, as its WindowChrome keeps them.
#include "App/HeaderState.h"
#include "Language/LanguageDetector.h"
#include "Settings/AppSettings.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowChrome.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

namespace {

class ChromeWindow final : public WindowAdapter<WindowChrome::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  BannerView& banner() const override { return *window_.banner(); }
  std::shared_ptr<StructureProvider> currentStructureProvider() const override {
    return window_.currentStructureProvider();
  }
  void updateSticky() override { window_.updateSticky(); }
  void updateFoldableRegions() override { window_.updateFoldableRegions(); }
  void structureChanged() override {
    if (window_.onStructureChanged) window_.onStructureChanged();
  }
  void applyTextViewPreferences() override { window_.textBinding().applyViewPreferences(); }
  void refreshRibbon() override { window_.refreshRibbon(); }
  void refreshInspector() override {
    if (window_.documentController) window_.documentController->dock().refresh(DockPanel::inspector);
  }
  bool isActiveInGroup() const override {
    return window_.documentController && window_.documentController->active() == &window_;
  }
};

}  // namespace

WindowChrome& MainWindowController::chrome() const {
  if (!state_->chrome)
    state_->chrome = std::make_unique<WindowChrome>(
        state_->context, std::make_unique<ChromeWindow>(const_cast<MainWindowController&>(*this)),
        state_->services.defaults, state_->services.settings);
  return *state_->chrome;
}

void MainWindowController::refreshHeaderStatus() { chrome().refreshHeaderStatus(); }

DiskChangeStatus MainWindowController::effectiveDiskChangeStatus() const {
  return HeaderState::effectiveDiskChangeStatus(remote.has_value(), session.fileURL.has_value(),
                                                diskHost().flow.status());
}

std::string MainWindowController::languageName(const std::filesystem::path& url) {
  return LanguageDetector::languageName(url);
}

void MainWindowController::updateBreadcrumb() { chrome().updateBreadcrumb(); }

// MARK: View preferences

ViewPreferences& MainWindowController::viewPreferences() const { return chrome().viewPreferences; }

void MainWindowController::applyViewPreferences() { chrome().applyViewPreferences(); }

// MARK: Update banner

void MainWindowController::updateAvailable(const Notification& notification) {
  if (std::optional<UpdateFeed> feed = UpdateOffer::feed(notification.object)) showUpdateAvailableBanner(*feed);
}

void MainWindowController::showUpdateAvailableBanner(const UpdateFeed& feed) {
  chrome().showUpdateAvailableBanner(feed);
}

}  // namespace quarn
