// The window's document tools: formatting, text transforms, line sorting, filters through a shell
// command, schema validation and export. The flows live in core; WindowToolsHost hosts them.
#include "Editing/EditController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowToolsHost.h"

namespace quarn {

namespace {

class ToolsWindow final : public WindowAdapter<WindowToolsHost::Window> {
 public:
  using WindowAdapter::WindowAdapter;
  bool isDocumentClosed() const override { return window_.isDocumentClosed(); }
  bool confirmProceedDiscardingChanges() override { return window_.confirmProceedDiscardingChanges(); }
  void openInWindow(const std::filesystem::path& url) override { window_.openFile(url); }
};

}  // namespace

WindowToolsHost& MainWindowController::toolsHost() const {
  if (!state_->tools) {
    state_->tools = std::make_shared<WindowToolsHost>(
        state_->context, std::make_unique<ToolsWindow>(const_cast<MainWindowController&>(*this)));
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
