#pragma once
// Turns one keystroke at several carets (typing, backspace, forward delete, deleting the
// selections) into byte replacements plus the carets that result, in offsets of the document after
// the whole batch. Selections come in the merged order of SelectionSet::all(); the resulting carets
// are one per input selection and not yet merged. Plans only read the document.
#include <optional>
#include <vector>

#include "Editing/BufferTextScanner.h"
#include "Editing/EditPair.h"
#include "Editing/Selection.h"

namespace quarn {

class MultiCaretEditPlanner {
 public:
  struct Plan {
    std::vector<EditPair> edits;
    std::vector<Selection> selections;
  };

  explicit MultiCaretEditPlanner(BufferTextScanner scanner) : scanner(std::move(scanner)) {}

  // Replaces every selection with the bytes; each caret lands after its inserted bytes.
  Plan insert(const ByteContent& bytes, const std::vector<Selection>& at) const;
  // Deletes every selection, or the scalar before (backspace) or after (forward) each caret; a
  // carriage return and line feed go together. Nothing when no byte would be deleted.
  std::optional<Plan> deleteAt(const std::vector<Selection>& at, bool forward) const;
  // Deletes every non-empty selection; nothing when there is none.
  std::optional<Plan> deleteSelections(const std::vector<Selection>& at) const;

  BufferTextScanner scanner;
};

}  // namespace quarn
