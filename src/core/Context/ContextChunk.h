#pragma once
// One piece of what the assistant is shown with a message: the selection, the node around the
// caret, the lines on screen or a short description of the project.
#include <optional>
#include <string>

#include "Model/ByteRange.h"

namespace quarn {

struct ContextChunk {
  // "Selection", "Enclosing node", "Surrounding region", "Project", or a caller's own heading.
  std::string label;
  // Raw document bytes (possibly invalid UTF-8, repaired only when sent) or UTF-8 text.
  Bytes bytes;
  // Where in the document the bytes came from; nothing for generated text.
  std::optional<ByteRange> origin;
  // The content was cut to fit the budget.
  bool truncated = false;

  friend bool operator==(const ContextChunk&, const ContextChunk&) = default;
};

}  // namespace quarn
