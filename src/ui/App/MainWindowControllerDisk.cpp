// The document window and its file on disk, as its disk flow keeps them.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"

namespace quarn {

void MainWindowController::startWatching(const std::optional<std::filesystem::path>& url) {
  state_->disk->flow.startWatching(url);
}

void MainWindowController::handleGiantLineVisible(bool visible) {
  state_->disk->flow.giantLineVisibilityChanged(visible);
}

const GiantLineNudgeState& MainWindowController::giantNudge() const { return state_->disk->flow.giantNudge(); }

DiskChangeStatus MainWindowController::diskChangeStatus() const { return state_->disk->flow.status(); }

bool MainWindowController::canReloadFromDisk() const { return state_->disk->flow.canReload(); }

bool MainWindowController::hasExternalConflict() const { return state_->disk->flow.hasExternalConflict(); }

}  // namespace quarn
