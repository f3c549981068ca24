#include "ui/App/WindowAssistantHost.h"

#include "Language/StructureProvider.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/Edits/ProposalReviewSheet.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowAssistantHost::WindowAssistantHost(MainWindowController& window) : flow(*this), window_(&window) {}

std::shared_ptr<EditController> WindowAssistantHost::editController() const {
  return window_ ? window_->editorView()->editController() : nullptr;
}

bool WindowAssistantHost::isDocumentClosed() const { return !window_ || window_->isDocumentClosed(); }

WindowPrompter* WindowAssistantHost::prompter() { return window_ ? &window_->prompter() : nullptr; }

void WindowAssistantHost::presentProposal(const EditProposal& proposal) {
  const std::shared_ptr<PieceTableBuffer> buffer = document();
  const std::shared_ptr<EditController> controller = editController();
  if (!buffer || !controller) return;
  QPointer<MainWindowController> window = window_;
  ProposalReviewSheet::present(
      proposal, window_, *buffer, controller,
      [window]() -> std::shared_ptr<EditController> {
        if (!window || window->isDocumentClosed()) return nullptr;
        return window->editorView()->editController();
      },
      [window] {
        if (window) window->prompter().beep();
      });
}

bool WindowAssistantHost::showsTextLens() const { return window_ && window_->viewMode() == DocumentViewMode::text; }

std::vector<FlatSymbol> WindowAssistantHost::toolOutline() const {
  return window_ ? window_->textBinding().symbolOutline() : std::vector<FlatSymbol>{};
}

std::optional<ByteRange> WindowAssistantHost::toolEnclosingNode(int64_t byteOffset) const {
  if (!showsTextLens()) return std::nullopt;
  return enclosingNode(byteOffset);
}

std::shared_ptr<PieceTableBuffer> WindowAssistantHost::document() const {
  return window_ ? window_->session.documentBuffer : nullptr;
}

int64_t WindowAssistantHost::viewTopLine() const { return window_->editorView()->currentTopLine(); }

std::optional<ByteRange> WindowAssistantHost::enclosingNode(int64_t offset) const {
  // The canvas's highlighter knows the structure when it is a structure provider.
  auto structure = std::dynamic_pointer_cast<StructureProvider>(window_->editorView()->canvas().highlightProvider);
  if (!structure) return std::nullopt;
  const std::vector<StructureNode> ancestors = structure->ancestors(offset);
  if (ancestors.empty()) return std::nullopt;
  return ancestors.back().byteRange;
}

std::optional<std::filesystem::path> WindowAssistantHost::documentFile() const { return window_->session.fileURL; }

std::optional<std::vector<std::filesystem::path>> WindowAssistantHost::openFiles() const {
  if (!window_->documentController) return std::nullopt;
  std::vector<std::filesystem::path> files;
  for (MainWindowController* window : window_->documentController->controllers()) {
    if (window->session.fileURL) files.push_back(*window->session.fileURL);
  }
  return files;
}

uint64_t WindowAssistantHost::windowNumber() const { return uint64_t(reinterpret_cast<uintptr_t>(window_.data())); }

bool WindowAssistantHost::isAssistantPanelVisible() const {
  return window_ && window_->documentController && window_->documentController->dock().isVisible(DockPanel::assistant);
}

void WindowAssistantHost::refreshAssistantPanel() {
  if (window_ && window_->documentController) window_->documentController->dock().refresh(DockPanel::assistant);
}

}  // namespace quarn
