// The document window and its file on disk, as its disk flow keeps them.
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowDiskHost.h"

namespace quarn {

void MainWindowController::startWatching(const std::optional<std::filesystem::path>& url) {
  disk_->flow.startWatching(url);
}

bool MainWindowController::canReloadFromDisk() const { return disk_->flow.canReload(); }

void MainWindowController::reloadFromDisk(const std::string& discardAction) {
  disk_->flow.reloadFromDisk(discardAction);
}

void MainWindowController::handleGiantLineVisible(bool visible) { disk_->flow.giantLineVisibilityChanged(visible); }

const GiantLineNudgeState& MainWindowController::giantNudge() const { return disk_->flow.giantNudge(); }

DiskChangeStatus MainWindowController::diskChangeStatus() const { return disk_->flow.status(); }

bool MainWindowController::hasExternalConflict() const { return disk_->flow.hasExternalConflict(); }

}  // namespace quarn
