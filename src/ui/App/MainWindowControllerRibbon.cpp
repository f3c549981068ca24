// The window's ribbon, with the window as its host sees it.
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowRibbonHost.h"
#include "ui/Chrome/DropTargetView.h"

namespace quarn {

void MainWindowController::makeRibbon() {
  ribbon_ = std::make_unique<RibbonController>(std::make_unique<WindowRibbonHost>(*this), dropTarget_);
}

void MainWindowController::refreshRibbon() {
  if (ribbon_) ribbon_->refresh();
}

int MainWindowController::ribbonHeight() const { return ribbon_->height(); }

}  // namespace quarn
