/*
 * Answers the assistant's questions about a window by locking a weak reference anew in each call.
 * While the window lives, a call passes on to its editor, session, text binding or group; once it
 * is gone, the call gives an empty answer, such as null, zero, false or no value. The lock is held
 * in a local for the length of the call, so the references taken from the context stay valid until
 * it returns.
 */
#include "ui/App/WindowAssistantHost.h"

#include <QPointer>
#include <QWidget>

#include "Language/StructureProvider.h"
#include "ui/App/WindowGroup.h"
#include "ui/Edits/ProposalReviewSheet.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

// The flow is declared before context_, so it is built first and receives a host whose context is
// not there yet. Its constructor must not call back into the host.
WindowAssistantHost::WindowAssistantHost(std::weak_ptr<WindowContext> context)
    : flow(*this), context_(std::move(context)) {}

std::shared_ptr<EditController> WindowAssistantHost::editController() const {
  std::shared_ptr<WindowContext> context = window();
  return context ? context->editorView().editController() : nullptr;
}

bool WindowAssistantHost::isDocumentClosed() const {
  std::shared_ptr<WindowContext> context = window();
  // A window that is gone counts as closed, so callers need a single test.
  return !context || context->isDocumentClosed();
}

WindowPrompter* WindowAssistantHost::prompter() {
  std::shared_ptr<WindowContext> context = window();
  // The pointer outlives the lock taken here, so callers should use it at once and not store it.
  return context ? &context->prompter() : nullptr;
}

void WindowAssistantHost::presentProposal(const EditProposal& proposal) {
  const std::shared_ptr<PieceTableBuffer> buffer = document();
  const std::shared_ptr<EditController> controller = editController();
  std::shared_ptr<WindowContext> context = window();
  // The sheet needs all three: the buffer to show the proposal against, the controller for the
  // edit and the window to sit on.
  if (!buffer || !controller || !context) return;
  // The sheet's answers come while the window lives; the host lives as long as the window.
  QPointer<QWidget> shown(&context->widget());
  ProposalReviewSheet::present(
      proposal, shown, *buffer, controller,
      [this, shown]() -> std::shared_ptr<EditController> {
        // The controller is looked up again when the sheet asks, not taken from the one above, so
        // a document closed meanwhile yields null. The window is tested first, because it guards
        // the use of the host itself.
        if (!shown || isDocumentClosed()) return nullptr;
        return editController();
      },
      [this, shown] {
        if (WindowPrompter* answering = shown ? prompter() : nullptr) answering->beep();
      });
}

bool WindowAssistantHost::showsTextLens() const {
  std::shared_ptr<WindowContext> context = window();
  return context && context->viewMode() == DocumentViewMode::text;
}

std::vector<FlatSymbol> WindowAssistantHost::toolOutline() const {
  std::shared_ptr<WindowContext> context = window();
  return context ? context->textBinding().symbolOutline() : std::vector<FlatSymbol>{};
}

std::optional<ByteRange> WindowAssistantHost::toolEnclosingNode(int64_t byteOffset) const {
  // The tools get a node only in the text lens, whereas enclosingNode() itself answers whatever
  // lens is shown.
  if (!showsTextLens()) return std::nullopt;
  return enclosingNode(byteOffset);
}

std::shared_ptr<PieceTableBuffer> WindowAssistantHost::document() const {
  std::shared_ptr<WindowContext> context = window();
  return context ? context->session().documentBuffer : nullptr;
}

int64_t WindowAssistantHost::viewTopLine() const {
  std::shared_ptr<WindowContext> context = window();
  return context ? context->editorView().currentTopLine() : 0;
}

std::optional<ByteRange> WindowAssistantHost::enclosingNode(int64_t offset) const {
  std::shared_ptr<WindowContext> context = window();
  if (!context) return std::nullopt;
  // The canvas's highlighter knows the structure when it is a structure provider.
  auto structure = std::dynamic_pointer_cast<StructureProvider>(context->editorView().canvas().highlightProvider);
  if (!structure) return std::nullopt;
  const std::vector<StructureNode> ancestors = structure->ancestors(offset);
  // No ancestors means no node around the offset, and back() on an empty vector would be
  // undefined. Otherwise the last entry is the answer.
  if (ancestors.empty()) return std::nullopt;
  return ancestors.back().byteRange;
}

std::optional<std::filesystem::path> WindowAssistantHost::documentFile() const {
  std::shared_ptr<WindowContext> context = window();
  return context ? context->session().fileURL : std::nullopt;
}

std::optional<std::vector<std::filesystem::path>> WindowAssistantHost::openFiles() const {
  std::shared_ptr<WindowContext> context = window();
  return context ? context->group().openFiles() : std::nullopt;
}

uint64_t WindowAssistantHost::windowNumber() const {
  std::shared_ptr<WindowContext> context = window();
  // The widget's address serves as the number: it differs between windows alive at the same time,
  // but may come up again after one is deleted. Zero stands for no window.
  return context ? uint64_t(reinterpret_cast<uintptr_t>(&context->widget())) : 0;
}

bool WindowAssistantHost::isAssistantPanelVisible() const {
  std::shared_ptr<WindowContext> context = window();
  return context && context->group().isPanelVisible(DockPanel::assistant);
}

void WindowAssistantHost::refreshAssistantPanel() {
  if (std::shared_ptr<WindowContext> context = window()) context->group().refreshPanel(DockPanel::assistant);
}

}  // namespace quarn
