#pragma once
// The carets of one document: a primary selection and any number of extra ones. The set does not
// keep itself sorted or disjoint; the editing operations leave it merged by going through
// merged(), replaceAll(), adopt() or normalize(). The three differ in which selection becomes
// primary: replacing the whole set (a block or drag selection) takes the last one, adopting the
// result of a multi-caret edit or move takes the first one, normalising after a caret was added
// keeps the caret the user is working with.
#include <vector>

#include "Editing/Selection.h"

namespace quarn {

struct SelectionSet {
  Selection primary;
  std::vector<Selection> extras;

  // The primary followed by the extras, merged: sorted and disjoint, never empty.
  std::vector<Selection> all() const;

  // Sorts stably by lower offset (then upper offset) and merges overlapping selections, carets
  // inside or at the head end of a selection, and duplicate carets.
  static std::vector<Selection> merged(std::vector<Selection> selections);

  // Merges the list; the last selection becomes primary. An empty result keeps the current primary
  // as the only selection. Always true.
  bool replaceAll(std::vector<Selection> selections);
  // Takes an already merged list: its first selection becomes primary; an empty list leaves only
  // the fallback.
  void adopt(const std::vector<Selection>& merged, Selection fallback);
  // Merges the set and keeps as primary the selection that holds the old primary's caret.
  void normalize();

  friend bool operator==(const SelectionSet&, const SelectionSet&) = default;
};

}  // namespace quarn
