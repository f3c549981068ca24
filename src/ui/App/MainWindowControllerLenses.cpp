// The window's lenses, as its WindowLenses keeps them.
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLenses.h"

namespace quarn {

LensPresenter& MainWindowController::lenses() const { return *lenses_->presenter; }

void MainWindowController::applyViewMode() {
  // A line still waited for was asked of the lens or the document shown until now.
  if (goTo_) goTo_->flow.giveUp();
  lenses_->apply();
}

void MainWindowController::setViewMode(DocumentViewMode mode) { lenses_->setViewMode(mode); }

void MainWindowController::newTerminal() { lenses_->terminal.flow.open(); }

void MainWindowController::logFilter(const std::optional<std::string>& text) { lenses_->logFilter(text); }

void MainWindowController::tableFilter(const std::optional<std::string>& text) { lenses_->tableFilter(text); }

std::optional<FilterReadout> MainWindowController::activeFilterReadout() const {
  return lenses_->activeFilterReadout();
}

void MainWindowController::setByteUnit(ByteUnit unit) { lenses_->setByteUnit(unit); }

}  // namespace quarn
