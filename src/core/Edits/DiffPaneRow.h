#pragma once
// One line of one side of a two-sided line diff, as a diff pane draws it.
#include <optional>
#include <string>
#include <vector>

#include "Edits/IntralineDiff.h"
#include "Language/HighlightSpan.h"

namespace quarn {

struct DiffPaneRow {
  // A line number, or empty.
  std::string gutter;
  // The line without its terminator.
  std::string text;
  // The part of the line that changed, in characters.
  std::optional<CharacterRange> highlight;
  // Syntax colours in character offsets of the text.
  std::vector<HighlightSpan> spans;
  // Stands opposite a line only the other side has.
  bool isFiller = false;

  static DiffPaneRow filler() { return DiffPaneRow{{}, {}, std::nullopt, {}, true}; }
  friend bool operator==(const DiffPaneRow&, const DiffPaneRow&) = default;
};

}  // namespace quarn
