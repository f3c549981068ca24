#include "ui/App/WindowAssistantHost.h"

#include <QPointer>
#include <QWidget>

#include "Language/StructureProvider.h"
#include "ui/Edits/ProposalReviewSheet.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

WindowAssistantHost::WindowAssistantHost(std::unique_ptr<Window> window) : flow(*this), window_(std::move(window)) {}

std::shared_ptr<EditController> WindowAssistantHost::editController() const {
  return alive() ? window_->editorView().editController() : nullptr;
}

bool WindowAssistantHost::isDocumentClosed() const { return !alive() || window_->isDocumentClosed(); }

WindowPrompter* WindowAssistantHost::prompter() { return alive() ? &window_->prompter() : nullptr; }

void WindowAssistantHost::presentProposal(const EditProposal& proposal) {
  const std::shared_ptr<PieceTableBuffer> buffer = document();
  const std::shared_ptr<EditController> controller = editController();
  if (!buffer || !controller) return;
  // The sheet's answers come while the window lives; the host lives as long as the window.
  QPointer<QWidget> window(window_->widget());
  ProposalReviewSheet::present(
      proposal, window, *buffer, controller,
      [this, window]() -> std::shared_ptr<EditController> {
        if (!window || window_->isDocumentClosed()) return nullptr;
        return window_->editorView().editController();
      },
      [this, window] {
        if (window) window_->prompter().beep();
      });
}

bool WindowAssistantHost::showsTextLens() const { return alive() && window_->viewMode() == DocumentViewMode::text; }

std::vector<FlatSymbol> WindowAssistantHost::toolOutline() const {
  return alive() ? window_->symbolOutline() : std::vector<FlatSymbol>{};
}

std::optional<ByteRange> WindowAssistantHost::toolEnclosingNode(int64_t byteOffset) const {
  if (!showsTextLens()) return std::nullopt;
  return enclosingNode(byteOffset);
}

std::shared_ptr<PieceTableBuffer> WindowAssistantHost::document() const {
  return alive() ? window_->session().documentBuffer : nullptr;
}

int64_t WindowAssistantHost::viewTopLine() const { return window_->editorView().currentTopLine(); }

std::optional<ByteRange> WindowAssistantHost::enclosingNode(int64_t offset) const {
  // The canvas's highlighter knows the structure when it is a structure provider.
  auto structure = std::dynamic_pointer_cast<StructureProvider>(window_->editorView().canvas().highlightProvider);
  if (!structure) return std::nullopt;
  const std::vector<StructureNode> ancestors = structure->ancestors(offset);
  if (ancestors.empty()) return std::nullopt;
  return ancestors.back().byteRange;
}

std::optional<std::filesystem::path> WindowAssistantHost::documentFile() const { return window_->session().fileURL; }

std::optional<std::vector<std::filesystem::path>> WindowAssistantHost::openFiles() const {
  return window_->openFiles();
}

uint64_t WindowAssistantHost::windowNumber() const { return uint64_t(reinterpret_cast<uintptr_t>(window_->widget())); }

bool WindowAssistantHost::isAssistantPanelVisible() const { return alive() && window_->isAssistantPanelVisible(); }

void WindowAssistantHost::refreshAssistantPanel() {
  if (alive()) window_->refreshAssistantPanel();
}

}  // namespace quarn
