#pragma once
// The editing gestures of outline mode: Tab and Shift-Tab move a header together with its whole
// subtree by one outline step (a body line or an irregular line alone by half a step), and Return
// starts a body line under the header that owns the caret line. Plans only read the document; the
// edit controller applies them.
#include <cstdint>
#include <memory>
#include <vector>

#include "Editing/EditPair.h"
#include "Model/TextBuffer.h"

namespace quarn {

struct OutlineEditGestures {
  struct IndentPlan {
    // One per line whose indentation changes, in line order: its leading spaces replaced.
    std::vector<TextEdit> edits;
    // Columns by which the caret moves on its line.
    int64_t caretShift = 0;
    friend bool operator==(const IndentPlan&, const IndentPlan&) = default;
  };

  // How far up Return looks for the header that owns the caret line.
  static constexpr int64_t kOwnerScanLines = 4096;

  // Direction +1 indents, -1 outdents; unit is the spaces of one outline step. Body lines of a
  // moved subtree never go below half a step, so an outdented top-level header keeps its text.
  IndentPlan indentPlan(int64_t atCaretLine, int64_t direction, int64_t unit) const;
  // The leading spaces of the nearest header at or above the line (at most kOwnerScanLines above
  // it), passing over blank and non-header lines; 0 when there is none.
  int64_t owningHeaderIndent(int64_t ofLine, int64_t unit) const;

  std::shared_ptr<EditableTextBuffer> buffer;
};

}  // namespace quarn
