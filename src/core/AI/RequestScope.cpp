/*
 * Takes a snapshot of a window's document and later compares the live window against it. capture
 * stores weak pointers and a revision in two closures, which look everything up again at each
 * call; proposalError runs them first and then checks the ranges. Without a window both closures
 * stay empty, so proposalError goes straight to the missing-document message.
 */
#include "AI/RequestScope.h"

namespace quarn {

RequestScope RequestScope::capture(const std::shared_ptr<AgentToolWindow>& window) {
  RequestScope scope;
  scope.document = window;
  scope.hadDocument = window != nullptr;
  if (!window) return scope;

  struct Captured {
    std::weak_ptr<AgentToolWindow> window;
    std::weak_ptr<PieceTableBuffer> buffer;
    bool hadStamp = false;
    std::weak_ptr<EditController> controller;
    int64_t revision = 0;
  };
  Captured captured;
  captured.window = window;
  captured.buffer = window->documentBuffer();
  if (std::shared_ptr<EditController> controller = window->documentEditController();
      controller && !window->isDocumentClosed()) {
    // The stamp is taken only while an edit controller exists and the document is open.
    captured.hadStamp = true;
    captured.controller = controller;
    captured.revision = controller->undo->revision();
  }
  scope.invalidReason = [captured]() -> std::optional<std::string> {
    const std::string reason = kDocumentChangedMessage;
    const std::shared_ptr<AgentToolWindow> now = captured.window.lock();
    if (!now || now->isDocumentClosed()) return reason;
    const std::shared_ptr<PieceTableBuffer> buffer = captured.buffer.lock();
    if (!buffer || now->documentBuffer() != buffer) return reason;
    const std::shared_ptr<EditController> controller = now->documentEditController();
    // Without a stamp there is no revision to compare, so the appearance of a controller is itself
    // the change.
    if (!captured.hadStamp) return controller ? std::optional(reason) : std::nullopt;
    // The old controller is locked before the comparison, so a new one at the same address cannot
    // pass for it.
    const std::shared_ptr<EditController> stamped = captured.controller.lock();
    if (!controller || !stamped || stamped != controller || controller->undo->revision() != captured.revision) {
      return reason;
    }
    return std::nullopt;
  };
  scope.textDocument = [captured]() -> std::shared_ptr<EditableTextBuffer> {
    const std::shared_ptr<AgentToolWindow> now = captured.window.lock();
    if (!now || !now->showsTextLens()) return nullptr;
    return captured.buffer.lock();
  };
  return scope;
}

std::optional<std::string> RequestScope::proposalError(const std::vector<EditProposal::Op>& ops) const {
  if (invalidReason) {
    if (auto reason = invalidReason()) return reason;
  }
  const std::shared_ptr<EditableTextBuffer> buffer = textDocument ? textDocument() : nullptr;
  if (!buffer || !buffer->isEditable()) return std::string(kNoEditableDocumentMessage);
  if (ops.empty()) return std::string(kOutsideDocumentMessage);
  const int64_t count = buffer->byteCount();
  // In a document of 10 bytes, 10 to 10 passes as an empty range at the end, and 8 to 11 fails.
  for (const EditProposal::Op& op : ops) {
    // A reversed range is outside every document too: nothing could be replaced by it.
    if (op.range.lower < 0 || op.range.upper > count || op.range.lower > op.range.upper) {
      return std::string(kOutsideDocumentMessage);
    }
  }
  return std::nullopt;
}

}  // namespace quarn
