#pragma once
// One byte replacement of a batch: put `replacement` in place of `range` of the current document.
// An empty range inserts, an empty replacement deletes.
#include "Model/ByteContent.h"
#include "Model/ByteRange.h"

namespace quarn {

struct EditPair {
  ByteRange range;
  ByteContent replacement;
  friend bool operator==(const EditPair&, const EditPair&) = default;
};

}  // namespace quarn
