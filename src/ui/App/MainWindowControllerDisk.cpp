// The document window and its file on disk, as its disk flow keeps them.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowToolsHost.h"

namespace quarn {

std::unique_ptr<WindowDiskHost> MainWindowController::State::makeDiskHost(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  return std::make_unique<WindowDiskHost>(state.context, *state.layout, *state.saving, *state.opening, state.services,
                                          [&window]() -> FormattingFlow& { return window.toolsHost().formatting; });
}

void MainWindowController::handleGiantLineVisible(bool visible) {
  state_->disk->flow.giantLineVisibilityChanged(visible);
}

bool MainWindowController::canReloadFromDisk() const { return state_->disk->flow.canReload(); }

}  // namespace quarn
