/*
 * Reduces a list of decorations by a stable sort on the start and one pass over the result.
 */
#include "Decorations/Decoration.h"

#include <algorithm>

namespace quarn {

namespace {

bool overlaps(const ByteRange& a, const ByteRange& b) {
  // The upper end is exclusive: [0, 4) and [4, 6) only touch, while [0, 4) and [3, 6) overlap.
  return !a.isEmpty() && !b.isEmpty() && a.lower < b.upper && b.lower < a.upper;
}

}  // namespace

std::vector<Decoration> mergedNonOverlapping(std::vector<Decoration> decorations) {
  std::stable_sort(decorations.begin(), decorations.end(),
                   [](const Decoration& a, const Decoration& b) { return a.range.lower < b.range.lower; });
  std::vector<Decoration> kept;
  kept.reserve(decorations.size());
  for (Decoration& decoration : decorations) {
    if (!kept.empty() && overlaps(kept.back().range, decoration.range)) continue;
    kept.push_back(std::move(decoration));
  }
  return kept;
}

}  // namespace quarn
