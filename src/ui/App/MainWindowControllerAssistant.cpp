// The window's side of the assistant, as its assistant host keeps it.
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/MainWindowControllerState.h"
#include "ui/App/WindowAssistantHost.h"
#include "ui/Lenses/TextLensBinding.h"

namespace quarn {

namespace {

// The coordinator may keep the assistant's host past the window: the window is held weakly.
class AssistantWindow final : public WindowAssistantHost::Window {
 public:
  explicit AssistantWindow(MainWindowController& window) : window_(&window) {}
  QWidget* widget() const override { return window_.data(); }
  const DocumentSession& session() const override { return window_->session; }
  EditorView& editorView() const override { return *window_->editorView(); }
  bool isDocumentClosed() const override { return window_->isDocumentClosed(); }
  WindowPrompter& prompter() const override { return window_->prompter(); }
  DocumentViewMode viewMode() const override { return window_->viewMode(); }
  std::vector<FlatSymbol> symbolOutline() const override { return window_->textBinding().symbolOutline(); }
  std::optional<std::vector<std::filesystem::path>> openFiles() const override {
    if (!window_->documentController) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (MainWindowController* window : window_->documentController->controllers()) {
      if (window->session.fileURL) files.push_back(*window->session.fileURL);
    }
    return files;
  }
  bool isAssistantPanelVisible() const override {
    return window_->documentController && window_->documentController->dock().isVisible(DockPanel::assistant);
  }
  void refreshAssistantPanel() override {
    if (window_->documentController) window_->documentController->dock().refresh(DockPanel::assistant);
  }

 private:
  QPointer<MainWindowController> window_;
};

}  // namespace

std::shared_ptr<WindowAssistantHost> MainWindowController::assistantHost() const {
  if (!state_->assistant)
    state_->assistant = std::make_shared<WindowAssistantHost>(
        std::make_unique<AssistantWindow>(*const_cast<MainWindowController*>(this)));
  return state_->assistant;
}

ChatContext MainWindowController::assembleAIContext(int64_t budget) const {
  return assistantHost()->flow.assemble(budget);
}

void MainWindowController::scheduleAssistantContextRefresh() { assistantHost()->flow.scheduleRefresh(); }

void MainWindowController::presentProposal(const EditProposal& proposal) { assistantHost()->presentProposal(proposal); }

}  // namespace quarn
