// Printing, as the window's print host does it.
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"

namespace quarn {

WindowPrintHost& MainWindowController::printing() {
  if (!print_) {
    print_ = std::make_shared<WindowPrintHost>(*this);
    listeners_.add(print_);
  }
  return *print_;
}

void MainWindowController::printDocument() { printing().printDocument(); }

}  // namespace quarn
