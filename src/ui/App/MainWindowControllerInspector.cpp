// What the window's inspector and performance panels show, as its WindowInspector assembles it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowSaving.h"

namespace quarn {

// Answers each panel query through a WindowInspector built for that one call and dropped when it
// returns, so the window keeps no inspector between queries. The saving and disk areas are
// dereferenced to build it and must be made before the first query.
KeyValueSections MainWindowController::inspectorState() const {
  return WindowInspector(state_->context, *state_->saving, *state_->disk, state_->services).inspectorState();
}

std::optional<ByteRange> MainWindowController::inspectableSelection() const {
  return WindowInspector(state_->context, *state_->saving, *state_->disk, state_->services)
      .inspectableSelection();
}

KeyValueSections MainWindowController::perfStats() const {
  return WindowInspector(state_->context, *state_->saving, *state_->disk, state_->services).perfStats();
}

}  // namespace quarn
