#pragma once
// The document in save form: each span is either a range of the original provider's bytes or a
// range of the add buffer. A list of spans in order describes the whole document.
#include <cstdint>

#include "Model/ByteRange.h"

namespace quarn {

struct SaveSpan {
  enum class Kind { original, added };
  Kind kind = Kind::original;
  ByteRange range;  // provider offsets for original, add-buffer indexes for added

  static SaveSpan original(ByteRange range) { return {Kind::original, range}; }
  static SaveSpan added(ByteRange range) { return {Kind::added, range}; }
  friend bool operator==(const SaveSpan&, const SaveSpan&) = default;
};

}  // namespace quarn
