// The window's lenses, as its WindowLenses keeps them.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowLenses.h"

namespace quarn {

LensPresenter& MainWindowController::lensPresenter() const { return *state_->lenses->presenter; }

void MainWindowController::applyViewMode() { state_->lenses->apply(); }

void MainWindowController::setViewMode(DocumentViewMode mode) { state_->lenses->setViewMode(mode); }

void MainWindowController::newTerminal() { state_->lenses->terminal.flow.open(); }

void MainWindowController::logFilter(const std::optional<std::string>& text) { state_->lenses->logFilter(text); }

void MainWindowController::tableFilter(const std::optional<std::string>& text) { state_->lenses->tableFilter(text); }

std::optional<FilterReadout> MainWindowController::activeFilterReadout() const {
  return state_->lenses->activeFilterReadout();
}

void MainWindowController::reopen(DetectedEncoding encoding) { state_->encodings->reopen(encoding); }

WindowEncodings& MainWindowController::encodings() const { return *state_->encodings; }

void MainWindowController::markDocumentDirtyWhenEditable() { state_->encodings->markDocumentDirtyWhenEditable(); }

}  // namespace quarn
