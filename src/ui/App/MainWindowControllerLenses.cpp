// The window's lenses, as its WindowLenses keeps them.
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLenses.h"

namespace quarn {

LensPresenter& MainWindowController::lenses() const { return *lenses_->presenter; }

void MainWindowController::applyViewMode() { lenses_->apply(); }

void MainWindowController::setViewMode(DocumentViewMode mode) { lenses_->setViewMode(mode); }

void MainWindowController::newTerminal() { lenses_->terminal.flow.open(); }

void MainWindowController::logFilter(const std::optional<std::string>& text) { lenses_->logFilter(text); }

void MainWindowController::tableFilter(const std::optional<std::string>& text) { lenses_->tableFilter(text); }

std::optional<FilterReadout> MainWindowController::activeFilterReadout() const {
  return lenses_->activeFilterReadout();
}

void MainWindowController::setByteUnit(ByteUnit unit) { lenses_->setByteUnit(unit); }

}  // namespace quarn
