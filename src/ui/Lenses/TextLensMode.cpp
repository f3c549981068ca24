#include "ui/Lenses/TextLensMode.h"

#include <QPointer>
#include <algorithm>

#include "Editing/EditController.h"
#include "Lenses/BufferLineRowSource.h"
#include "Lenses/RowLookup.h"
#include "Model/PieceTableBuffer.h"
#include "ui/Lenses/TextLensBinding.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"

namespace quarn {

TextLensMode::TextLensMode(EditorView& editorView) : editorView_(editorView) {}

TextLensMode::~TextLensMode() = default;

void TextLensMode::bind(DocumentSession& session, TextLensHost& host) {
  binding_ = std::make_unique<TextLensBinding>(editorView_, session, host);
}

QWidget* TextLensMode::view() const { return &editorView_; }

std::optional<int64_t> TextLensMode::caretByteOffset() const {
  const auto& controller = editorView_.editController();
  if (!controller) return std::nullopt;
  return controller->carets().primary.head;
}

bool TextLensMode::goTo(const LensGoTo& target, PieceTableBuffer&) {
  pending_.reset();
  caretOwed_ = false;
  if (target.kind != LensGoTo::Kind::offset) {
    editorView_.goToLine(target.value);
    return true;
  }
  if (const auto& controller = editorView_.editController()) controller->select({target.value, target.value});
  makeFirstResponder(editorView_.window());
  return true;
}

std::optional<int64_t> TextLensMode::readingOffset() const {
  if (const PendingOffset* pending = waiting()) return pending->offset;
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  if (!document) return std::nullopt;
  const int64_t lines = document->lineCount();
  if (lines <= 0) return std::nullopt;
  return document->byteOffset(std::clamp<int64_t>(editorView_.currentTopLine(), 0, lines - 1));
}

const TextLensMode::PendingOffset* TextLensMode::waiting() const {
  if (!pending_) return nullptr;
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  const bool same = document && pending_->document.lock() == document && editorView_.currentTopLine() == pending_->top;
  return same ? &*pending_ : nullptr;
}

std::optional<int64_t> TextLensMode::countedLine(int64_t offset) const {
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  if (!document) return std::nullopt;
  // While the index runs it counts only lines whose line feed it has seen; a byte after the last
  // of them may lie on any line still to come.
  return RowLookup::rowHolding(BufferLineRowSource(document), offset);
}

bool TextLensMode::showLineHolding(int64_t offset, bool bringsCaret) {
  std::optional<int64_t> line = countedLine(offset);
  if (!line) return false;
  if (editorView_.currentTopLine() != *line) editorView_.goToLine(*line);
  // The index counts on its own thread: a line counted after the editor took the count of the
  // last report is past the lines it scrolls over, and is shown at the next report.
  if (editorView_.currentTopLine() != *line) return false;
  pending_.reset();
  if (bringsCaret) bringCaret(offset);
  return true;
}

bool TextLensMode::takesEdits() const {
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  return editorView_.editController() && document && document->isFullyIndexed();
}

void TextLensMode::bringCaret(int64_t offset) {
  if (editorView_.editController() && editorView_.input().mustWait()) {
    // What the user did before waits for the document, or it is counted anew after a save: the
    // caret comes to the place shown in its turn after that, not before it.
    caretOwed_ = false;
    std::weak_ptr<TextBuffer> document = editorView_.buffer();
    QPointer<EditorView> editor(&editorView_);
    editorView_.input().inOrder([editor, document, offset] {
      std::shared_ptr<TextBuffer> shown = editor ? editor->buffer() : nullptr;
      if (!shown || shown != document.lock()) return;
      if (std::optional<int64_t> line = RowLookup::rowHolding(BufferLineRowSource(shown), offset)) {
        editor->goToLine(*line);
      }
      editor->bringCaretToFirstShownLine();
    });
    return;
  }
  caretOwed_ = !takesEdits();
  if (!caretOwed_) editorView_.bringCaretToFirstShownLine();
}

bool TextLensMode::showReadingOffset(int64_t offset, PieceTableBuffer& buffer) {
  offset = std::clamp<int64_t>(offset, 0, buffer.byteCount());
  if (waiting() && pending_->offset == offset) {
    pending_->bringsCaret = true;
    return true;
  }
  pending_.reset();
  caretOwed_ = false;
  if (showLineHolding(offset, true)) return true;
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  if (!document) return true;
  // As far as the lines go for now.
  editorView_.goToLine(std::max<int64_t>(document->lineCount() - 1, 0));
  bringCaret(offset);
  pending_ = PendingOffset{offset, document, editorView_.currentTopLine(), true};
  return true;
}

void TextLensMode::keepPlaceWhileRecounted() {
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  keptCaret_.reset();
  if (const auto& controller = editorView_.editController(); controller && document) {
    keptCaret_ = KeptCaret{document, controller->carets().primary.head, statusReadout()};
  }
  const std::optional<int64_t> reading = readingOffset();
  if (!document || !reading) return;
  const bool bringsCaret = waiting() && pending_->bringsCaret;
  editorView_.keepLinesWhileRecounted();
  pending_ = PendingOffset{*reading, document, editorView_.currentTopLine(), bringsCaret};
}

void TextLensMode::contentDidChange(EditController*) {
  if (waiting()) {
    // Still waiting, at the last line the editor knows now.
    if (!showLineHolding(pending_->offset, pending_->bringsCaret)) pending_->top = editorView_.currentTopLine();
  } else {
    pending_.reset();
  }
  // Owed since before what waits now was done: it comes first.
  if (caretOwed_ && !pending_ && takesEdits()) {
    caretOwed_ = false;
    editorView_.bringCaretToFirstShownLine();
  }
}

void TextLensMode::activate(const LensContext&) {
  // The lens shown meanwhile took the document's one ready callback for its own view.
  editorView_.canvas().rebindProgressiveRedraw();
  if (binding_) binding_->applyChangeBarState();
  if (onActivate) onActivate();
}

StatusReadout TextLensMode::statusReadout() const {
  const auto& controller = editorView_.editController();
  if (!controller) return StatusReadout::none();
  const int64_t head = controller->carets().primary.head;
  std::shared_ptr<TextBuffer> document = editorView_.buffer();
  // Counted anew, a place past the lines counted so far would read as the last of them.
  if (document && !document->isFullyIndexed()) {
    if (keptCaret_ && keptCaret_->document.lock() == document && keptCaret_->head == head) return keptCaret_->readout;
    if (!countedLine(head)) return StatusReadout::none();
  }
  const TextPosition position = controller->buffer->position(head);
  return StatusReadout::lineColumn(position.line + 1, position.column + 1);
}

void TextLensMode::makeFirstResponder(QWidget* window) {
  if (window && editorView_.window() == window) editorView_.setFocus(Qt::OtherFocusReason);
}

void TextLensMode::insertText(const std::string& text, EditController& editController) {
  editController.replace(editController.carets().primary.range(), text, kInsertCommandOutput);
}

}  // namespace quarn
