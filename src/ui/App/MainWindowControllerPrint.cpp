// Printing, as the window's print host does it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowPrintHost.h"

namespace quarn {

WindowPrintHost& MainWindowController::printHost() {
  if (!state_->print) {
    state_->print = std::make_shared<WindowPrintHost>(state_->context);
    state_->listeners.add(state_->print);
  }
  return *state_->print;
}

}  // namespace quarn
