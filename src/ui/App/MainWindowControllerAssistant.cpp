// The window's side of the assistant: the context it may see of the document, the debounced
// refresh of the assistant panel while it shows, and the review of an AI edit.
#include <chrono>

#include "AI/AICoordinator.h"
#include "AI/AgentToolWindow.h"
#include "Context/DocumentContextAssembler.h"
#include "Editing/EditController.h"
#include "Language/StructureProvider.h"
#include "platform/Dispatch.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Edits/ProposalReviewSheet.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

namespace {

constexpr auto kRefreshDelay = std::chrono::milliseconds(200);

// The innermost structure node around the offset, from the canvas's highlighter when it knows
// structure.
std::optional<ByteRange> enclosingNodeRange(const EditorView& editor, int64_t offset) {
  auto structure = std::dynamic_pointer_cast<StructureProvider>(editor.canvas().highlightProvider);
  if (!structure) return std::nullopt;
  const std::vector<StructureNode> ancestors = structure->ancestors(offset);
  if (ancestors.empty()) return std::nullopt;
  return ancestors.back().byteRange;
}

}  // namespace

class MainWindowController::AssistantHost final : public AIEditHost, public AgentToolWindow {
 public:
  explicit AssistantHost(MainWindowController* window) : window_(window) {}
  ~AssistantHost() override {
    if (pendingRefresh) pendingRefresh->cancel();
  }

  std::shared_ptr<EditController> editController() const override {
    return window_ ? window_->editController() : nullptr;
  }
  bool isDocumentClosed() const override { return !window_ || window_->isDocumentClosed(); }
  WindowPrompter* prompter() override { return window_ ? &window_->prompter() : nullptr; }
  ChatContext assembleAIContext(int64_t budget) override {
    return window_ ? window_->assembleAIContext(budget) : ChatContext{};
  }
  void presentProposal(const EditProposal& proposal) override {
    if (window_) window_->presentProposal(proposal);
  }

  // MARK: The tools

  std::shared_ptr<PieceTableBuffer> documentBuffer() const override {
    return window_ ? window_->session.documentBuffer : nullptr;
  }
  std::shared_ptr<EditController> documentEditController() const override { return editController(); }
  bool showsTextLens() const override { return window_ && window_->isTextLens(); }
  std::vector<FlatSymbol> toolOutline() const override { return window_ ? window_->symbolOutline() : std::vector<FlatSymbol>{}; }
  std::optional<ByteRange> toolEnclosingNode(int64_t byteOffset) const override {
    if (!showsTextLens()) return std::nullopt;
    return enclosingNodeRange(*window_->editorView_, byteOffset);
  }

  // The refresh of the assistant panel waiting for the caret to rest.
  std::shared_ptr<DelayedTask> pendingRefresh;

 private:
  QPointer<MainWindowController> window_;
};

std::shared_ptr<AIEditHost> MainWindowController::assistantHost() {
  if (!assistant_) assistant_ = std::make_shared<AssistantHost>(this);
  return assistant_;
}

std::shared_ptr<AgentToolWindow> MainWindowController::agentToolWindow() {
  assistantHost();
  return assistant_;
}

ChatContext MainWindowController::assembleAIContext(int64_t budget) const {
  const std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  if (!buffer) return {};
  DocumentContextRequest request;
  request.buffer = buffer;
  const std::shared_ptr<EditController> controller = editController();
  if (controller && !controller->carets().primary.isCaret()) request.selection = controller->carets().primary.range();
  request.topLine = editorView_->currentTopLine();
  if (!request.selection)
    request.enclosingNode = enclosingNodeRange(*editorView_, controller ? controller->carets().primary.head : 0);
  if (session.fileURL) {
    request.activePath = session.fileURL->string();
    request.language = languageName(*session.fileURL);
    request.documentLabel = request.activePath;
  } else {
    request.documentLabel = DocumentContextRequest::untitledDocumentLabel(uint64_t(reinterpret_cast<uintptr_t>(this)));
  }
  if (documentController) {
    for (MainWindowController* window : documentController->controllers()) {
      if (window->session.fileURL) request.openPaths.push_back(window->session.fileURL->string());
    }
  } else if (session.fileURL) {
    request.openPaths.push_back(session.fileURL->string());
  }
  request.budgetBytes = budget;
  return DocumentContextAssembler().assemble(request);
}

void MainWindowController::scheduleAssistantContextRefresh() {
  // A hidden panel is not refreshed.
  if (!documentController || !documentController->dock().isVisible(DockPanel::assistant)) return;
  assistantHost();
  if (assistant_->pendingRefresh) assistant_->pendingRefresh->cancel();
  QPointer<MainWindowController> window(this);
  assistant_->pendingRefresh = MainQueue::asyncAfter(kRefreshDelay, [window] {
    if (!window || window->isDocumentClosed() || !window->documentController) return;
    window->documentController->dock().refresh(DockPanel::assistant);
  });
}

void MainWindowController::presentProposal(const EditProposal& proposal) {
  const std::shared_ptr<PieceTableBuffer> buffer = session.documentBuffer;
  const std::shared_ptr<EditController> controller = editController();
  if (!buffer || !controller) return;
  QPointer<MainWindowController> window(this);
  ProposalReviewSheet::present(
      proposal, this, *buffer, controller,
      [window]() -> std::shared_ptr<EditController> {
        if (!window || window->isDocumentClosed()) return nullptr;
        return window->editController();
      },
      [window] {
        if (window) window->prompter().beep();
      });
}

}  // namespace quarn
