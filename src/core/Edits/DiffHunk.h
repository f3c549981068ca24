#pragma once
// One op of an edit proposal as the review shows it.
#include <cstdint>
#include <string>

#include "Model/ByteRange.h"

namespace quarn {

struct DiffHunk {
  // 1-based line of the document holding the range's start.
  int64_t line = 1;
  // The op's range, unchanged.
  ByteRange range;
  // The document's current text of the range, cut after a preview limit with a note saying so.
  std::string oldText;
  // The op's replacement, whole.
  std::string newText;
  // The op's index in the proposal.
  int64_t opIndex = 0;
  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

}  // namespace quarn
