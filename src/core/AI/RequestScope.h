#pragma once
// What an assistant request is bound to: the document that was active when it started. Every
// later tool call of the request asks it whether that document is still there and unchanged, and
// whether a proposed edit can be shown for it. The window side supplies the two questions about
// the document at the moment they are asked, so nothing here holds a window. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AI/AgentToolWindow.h"
#include "Edits/EditProposal.h"
#include "Model/TextBuffer.h"

namespace quarn {

class RequestScope {
 public:
  static constexpr const char* kDocumentChangedMessage =
      "The request's document changed or closed. Send a new request.";
  static constexpr const char* kNoEditableDocumentMessage = "No editable text document for this request.";
  static constexpr const char* kOutsideDocumentMessage = "Proposed edit is outside the request's document.";

  // Why the request no longer applies to its document (kDocumentChangedMessage once the document
  // was edited, closed or replaced); nothing while it still does.
  std::function<std::optional<std::string>()> invalidReason;
  // The request's document buffer while its window exists and shows it in the text lens; null
  // otherwise.
  std::function<std::shared_ptr<EditableTextBuffer>()> textDocument;

  // Binds a request to the window active now (none without one): its buffer and its edit stamp
  // (the edit controller and its undo revision) are taken here, and the request is invalid from
  // the moment the window is gone or closed its document, shows another buffer, or has another
  // edit controller or revision (any edit, undo or redo). A request made without a window is never
  // invalid. textDocument gives the buffer while it is still the window's and the text lens shows.
  static RequestScope capture(const std::shared_ptr<AgentToolWindow>& window);

  // The window the request was made in, held weakly; hadDocument tells a window that is gone from
  // one there never was.
  std::weak_ptr<AgentToolWindow> document;
  bool hadDocument = false;

  // Why the ops cannot be proposed, first match winning: the request's own invalid reason; no
  // editable text document; no op at all, or an op's range starting before 0 or ending beyond the
  // document. Nothing when they are acceptable. Overlapping ops are not refused here: the review
  // builds its hunks from them.
  std::optional<std::string> proposalError(const std::vector<EditProposal::Op>& ops) const;
};

}  // namespace quarn
