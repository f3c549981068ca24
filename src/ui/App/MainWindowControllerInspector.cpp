// What the window's inspector and performance panels show, as its WindowInspector assembles it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowInspector.h"
#include "ui/App/WindowSaving.h"

namespace quarn {

namespace {

class InspectorWindow final : public WindowAdapter<WindowInspector::Window> {
 public:
  explicit InspectorWindow(const MainWindowController& window)
      : WindowAdapter(const_cast<MainWindowController&>(window)) {}
  std::shared_ptr<GrammarLoadMetrics> grammarMetrics() const override { return window_.services().grammarMetrics; }
};

}  // namespace

KeyValueSections MainWindowController::inspectorState() const {
  return WindowInspector(state_->context, *state_->saving, *state_->disk, InspectorWindow(*this)).inspectorState();
}

std::optional<ByteRange> MainWindowController::inspectableSelection() const {
  return WindowInspector(state_->context, *state_->saving, *state_->disk, InspectorWindow(*this))
      .inspectableSelection();
}

KeyValueSections MainWindowController::perfStats() const {
  return WindowInspector(state_->context, *state_->saving, *state_->disk, InspectorWindow(*this)).perfStats();
}

}  // namespace quarn
