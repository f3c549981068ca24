// The window's document tools: formatting, text transforms, line sorting, filters through a shell
// command, schema validation and export. The flows live in core; WindowToolsHost hosts them.
#include "Editing/EditController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowToolsHost.h"

namespace quarn {

WindowToolsHost& MainWindowController::toolsHost() const {
  if (!state_->tools) {
    state_->tools = std::make_shared<WindowToolsHost>(state_->context, *state_->saving, *state_->opening);
  }
  return *state_->tools;
}

std::optional<ByteRange> MainWindowController::selectedLineByteRange() const {
  auto controller = editController();
  if (!session.documentBuffer || !controller) return std::nullopt;
  return DocumentTools::selectedLineByteRange(*session.documentBuffer, *controller);
}

std::filesystem::path MainWindowController::documentDirectory() const {
  return DocumentTools::documentDirectory(session.fileURL);
}

}  // namespace quarn
