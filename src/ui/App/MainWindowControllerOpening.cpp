// The window as its opening sees it.
#include "App/WindowJournal.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowDiskHost.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTerminalHost.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

namespace {

class OpeningWindow final : public WindowAdapter<WindowOpening::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool confirmProceedDiscardingChanges() override { return window_.confirmProceedDiscardingChanges(); }
  void documentWillInstall() override {
    window_.windowLenses().documentWillInstall();
    window_.terminalHost().flow.documentWillInstall();
    window_.textBinding().resetOutlineMode();
  }
  void scheduleAssistantContextRefresh() override { window_.scheduleAssistantContextRefresh(); }
  void applyViewMode() override { window_.applyViewMode(); }
};

}  // namespace

std::unique_ptr<WindowOpening> MainWindowController::State::makeOpening(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  return std::make_unique<WindowOpening>(state.context, *state.layout, window.chrome(), *state.saving, *state.disk,
                                         state.services, std::make_unique<OpeningWindow>(window));
}

}  // namespace quarn
