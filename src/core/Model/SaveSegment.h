#pragma once
// One entry of a save plan: a range of the original file (file coordinates, a leading byte-order
// mark included) or bytes copied out of the add buffer.
#include <cstdint>

#include "Model/ByteRange.h"

namespace quarn {

struct SaveSegment {
  enum class Kind { original, added };
  Kind kind = Kind::original;
  ByteRange range;  // when original
  Bytes bytes;      // when added

  static SaveSegment original(ByteRange range) { return {Kind::original, range, {}}; }
  static SaveSegment added(Bytes bytes) { return {Kind::added, {}, std::move(bytes)}; }
  friend bool operator==(const SaveSegment&, const SaveSegment&) = default;
};

}  // namespace quarn
