// Going to a line, row or byte offset, as the window's go-to host prompts for them.
#include "App/GoToPrompts.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowOpening.h"

namespace quarn {

WindowGoToHost& MainWindowController::goToHost() {
  if (!state_->goTo) {
    state_->goTo = std::make_shared<WindowGoToHost>(state_->context, *state_->lenses);
    state_->listeners.add(state_->goTo);
  }
  return *state_->goTo;
}

std::optional<int64_t> MainWindowController::parseByteOffset(std::string_view text) {
  return GoToPrompts::parseByteOffset(text);
}

void MainWindowController::goToByteOffset(int64_t offset) { goToHost().goToByteOffset(offset); }

}  // namespace quarn
