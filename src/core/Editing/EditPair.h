#pragma once
// One byte replacement of a batch: put `replacement` in place of `range` of the current document.
// An empty range inserts, an empty replacement deletes. TextEdit is the same with text, inserted as
// its UTF-8 bytes.
#include <string>

#include "Model/ByteContent.h"
#include "Model/ByteRange.h"

namespace quarn {

struct EditPair {
  ByteRange range;
  ByteContent replacement;
  friend bool operator==(const EditPair&, const EditPair&) = default;
};

struct TextEdit {
  ByteRange range;
  std::string text;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

}  // namespace quarn
