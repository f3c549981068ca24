#include "AI/RequestScope.h"

namespace quarn {

std::optional<std::string> RequestScope::proposalError(const std::vector<EditProposal::Op>& ops) const {
  if (invalidReason) {
    if (auto reason = invalidReason()) return reason;
  }
  const std::shared_ptr<EditableTextBuffer> buffer = textDocument ? textDocument() : nullptr;
  if (!buffer || !buffer->isEditable()) return std::string(kNoEditableDocumentMessage);
  if (ops.empty()) return std::string(kOutsideDocumentMessage);
  const int64_t count = buffer->byteCount();
  for (const EditProposal::Op& op : ops) {
    // A reversed range is outside every document too: nothing could be replaced by it.
    if (op.range.lower < 0 || op.range.upper > count || op.range.lower > op.range.upper) {
      return std::string(kOutsideDocumentMessage);
    }
  }
  return std::nullopt;
}

}  // namespace quarn
