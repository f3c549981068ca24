#pragma once
// The part of a changed line that actually differs: the middle left after the longest common
// prefix and then the longest common suffix, counted in user-perceived characters, so that only
// that part is highlighted. Pure.
#include <cstdint>
#include <string_view>

#include "Model/ByteRange.h"

namespace quarn {

// Character offsets (extended grapheme clusters) in a line.
using CharacterRange = HalfOpenRange<int64_t>;

namespace IntralineDiff {

struct Change {
  CharacterRange oldRange;
  CharacterRange newRange;
  friend bool operator==(const Change&, const Change&) = default;
};

// Canonically equivalent characters count as equal. Equal lines give two empty ranges at their end.
Change change(std::string_view old, std::string_view now);

}  // namespace IntralineDiff

}  // namespace quarn
