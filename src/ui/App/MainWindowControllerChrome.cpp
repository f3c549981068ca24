// The window's chrome: the header status and breadcrumb, the view toggles every window shares and
// the update banner, as its WindowChrome keeps them.
#include "Settings/AppSettings.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowChrome.h"

namespace quarn {

WindowChrome& MainWindowController::chrome() const {
  if (!state_->chrome)
    state_->chrome = std::make_unique<WindowChrome>(
        state_->context, *state_->layout, state_->services.defaults, state_->services.settings);
  return *state_->chrome;
}

void MainWindowController::refreshHeaderStatus() { chrome().refreshHeaderStatus(); }


void MainWindowController::updateBreadcrumb() { chrome().updateBreadcrumb(); }

// MARK: View preferences

ViewPreferences& MainWindowController::viewPreferences() const { return chrome().viewPreferences; }

void MainWindowController::applyViewPreferences() { chrome().applyViewPreferences(); }

// MARK: Update banner

void MainWindowController::updateAvailable(const Notification& notification) {
  if (std::optional<UpdateFeed> feed = UpdateOffer::feed(notification.object)) chrome().showUpdateAvailableBanner(*feed);
}

}  // namespace quarn
