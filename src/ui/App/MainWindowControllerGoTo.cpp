// Going to a line, row or byte offset, as the window's go-to host prompts for them.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowGoToHost.h"

namespace quarn {

WindowGoToHost& MainWindowController::goToHost() {
  if (!state_->goTo) {
    state_->goTo = std::make_shared<WindowGoToHost>(state_->context, *state_->lenses);
    state_->listeners.add(state_->goTo);
  }
  return *state_->goTo;
}


}  // namespace quarn
