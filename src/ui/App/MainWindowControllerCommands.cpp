// The window's command families, each given the areas it calls.
#include "ui/App/CodeCommandFamily.h"
#include "ui/App/DocumentController.h"
#include "ui/App/FileCommandFamily.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowCommandContext.h"

namespace quarn {

void MainWindowController::State::makeCommandFamilies(MainWindowController& window) {
  MainWindowControllerState& state = *window.state_;
  auto openInTabs = [&window](const std::filesystem::path& url) {
    if (!window.documentController) return false;
    window.documentController->open(url);
    return true;
  };
  auto tools = [&window]() -> WindowToolsHost& { return window.toolsHost(); };
  state.fileFamily = std::make_unique<FileCommandFamily>(
      FileCommandFamily::Areas{state.context, *state.commandContext, *state.saving, *state.disk, *state.opening,
                               *state.tab,
                               [&window]() -> WindowPrintHost& { return window.printHost(); }, tools, openInTabs});
  state.codeFamily = std::make_unique<CodeCommandFamily>(
      CodeCommandFamily::Areas{state.context, window.textBinding(), *state.encodings, tools});
}

}  // namespace quarn
