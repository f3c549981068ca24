#include "ui/Lenses/TextLensMode.h"

#include <algorithm>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

QWidget* TextLensMode::view() const { return &editorView_; }

std::optional<int64_t> TextLensMode::caretByteOffset() const {
  const auto& controller = editorView_.editController();
  if (!controller) return std::nullopt;
  return controller->carets().primary.head;
}

bool TextLensMode::goTo(const LensGoTo& target, PieceTableBuffer&) {
  if (target.kind != LensGoTo::Kind::offset) {
    editorView_.goToLine(target.value);
    return true;
  }
  if (const auto& controller = editorView_.editController()) controller->select({target.value, target.value});
  makeFirstResponder(editorView_.window());
  return true;
}

std::optional<int64_t> TextLensMode::readingOffset() const {
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  if (!document) return std::nullopt;
  const int64_t lines = document->lineCount();
  if (lines <= 0) return std::nullopt;
  return document->byteOffset(std::clamp<int64_t>(editorView_.currentTopLine(), 0, lines - 1));
}

bool TextLensMode::showReadingOffset(int64_t offset, PieceTableBuffer& buffer) {
  editorView_.goToLine(buffer.position(std::clamp<int64_t>(offset, 0, buffer.byteCount())).line);
  return true;
}

void TextLensMode::activate(const LensContext&) {
  // The lens shown meanwhile took the document's one ready callback for its own view.
  editorView_.canvas().rebindProgressiveRedraw();
  if (onActivate) onActivate();
}

StatusReadout TextLensMode::statusReadout() const {
  const auto& controller = editorView_.editController();
  if (!controller) return StatusReadout::none();
  const TextPosition position = controller->buffer->position(controller->carets().primary.head);
  return StatusReadout::lineColumn(position.line + 1, position.column + 1);
}

void TextLensMode::makeFirstResponder(QWidget* window) {
  if (window && editorView_.window() == window) editorView_.setFocus(Qt::OtherFocusReason);
}

void TextLensMode::insertText(const std::string& text, EditController& editController) {
  editController.replace(editController.carets().primary.range(), text, kInsertCommandOutput);
}

}  // namespace quarn
