#pragma once
// Pairs the saved and current lines of one hunk into display rows: unchanged lines sit opposite
// each other (anchors of a longest common subsequence), changed lines face their counterparts with
// the differing middle highlighted, and surplus lines stand alone. The table of the subsequence is
// bounded (kMaxLCSCells); larger hunks pair equal lines at equal positions only, which is linear.
// Lines are compared as users see them (canonically equivalent lines are equal) and highlights
// count user-perceived characters. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Edits/IntralineDiff.h"

namespace quarn::HunkLineDiff {

inline constexpr int64_t kMaxLCSCells = 250'000;

struct AlignedRow {
  std::optional<int64_t> oldIndex;
  std::optional<int64_t> newIndex;
  std::optional<CharacterRange> oldHighlight;
  std::optional<CharacterRange> newHighlight;
  friend bool operator==(const AlignedRow&, const AlignedRow&) = default;
};

// Lines come without terminators. Every line of each side is in exactly one row, in order; within
// a gap between anchors, facing changed lines come first, then surplus old, then surplus new lines.
std::vector<AlignedRow> align(const std::vector<std::string>& old, const std::vector<std::string>& now);

}  // namespace quarn::HunkLineDiff
