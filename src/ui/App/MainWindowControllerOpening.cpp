// The window as its opening sees it.
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowOpening.h"

namespace quarn {

namespace {

// Builds the window's opening area and gives it an adapter that puts the question of discarding
// changes to the window. The layout, saving and lenses areas are dereferenced here, so all three
// must be made first, while chrome() makes the chrome if it is still missing.
class OpeningWindow final : public WindowAdapter<WindowOpening::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool confirmProceedDiscardingChanges() override { return window_.confirmProceedDiscardingChanges(); }
};

}  // namespace

std::unique_ptr<WindowOpening> MainWindowController::State::makeOpening(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  return std::make_unique<WindowOpening>(state.context, *state.layout, window.chrome(), *state.saving, *state.lenses,
                                         state.services, std::make_unique<OpeningWindow>(window));
}

}  // namespace quarn
