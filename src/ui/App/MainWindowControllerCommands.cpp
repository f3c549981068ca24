// The window's command families, each given the areas it calls.
#include "ui/App/DocumentController.h"
#include "ui/App/FindCommandFamily.h"
#include "ui/App/LensCommandFamily.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowCommandContext.h"

namespace quarn {

// Builds the find and lens command families from areas the window already holds. The layout,
// command context and lenses are dereferenced here, so they must be made first.
void MainWindowController::State::makeCommandFamilies(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  // Gives false when the window has no document controller, so the caller learns that nothing was
  // opened. The pointer is tested at each call, not once here.
  auto openInTabs = [&window](const std::filesystem::path& url) {
    if (!window.documentController) return false;
    window.documentController->open(url);
    return true;
  };
  // Passed as a function, so the go-to host is made at the first jump.
  auto goTo = [&window]() -> WindowGoToHost& { return window.goToHost(); };
  state.findFamily = std::make_unique<FindCommandFamily>(FindCommandFamily::Areas{
      state.context, *state.layout, state.commandContext->presenter(), window.textBinding(), goTo,
      [&window] { return window.documentController ? window.documentController->workspaceRoot() : std::nullopt; },
      openInTabs});
  state.lensFamily = std::make_unique<LensCommandFamily>(*state.lenses, goTo);
}

}  // namespace quarn
