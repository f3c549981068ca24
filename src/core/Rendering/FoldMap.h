#pragma once
// The mapping between the rows of the unwrapped view and the document's lines when regions are
// folded: the folded bodies as merged, sorted ranges of hidden lines, with prefix sums of their
// lengths, so each conversion is a binary search however many folds there are (renderers ask once
// per row per frame). Immutable; copies share the ranges.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Model/ByteRange.h"

namespace quarn {

using LineRange = HalfOpenRange<int64_t>;

struct Fold {
  int64_t headerLine = 0;  // stays visible
  int64_t lastLine = 0;    // inclusive

  friend bool operator==(const Fold&, const Fold&) = default;
};

class FoldMap {
 public:
  // Keeps the folds with 0 ≤ header < last and header + 1 < totalLines; each hides the lines after
  // its header up to its last line (within the document); overlapping or touching bodies merge.
  FoldMap(int64_t totalLines, std::span<const Fold> collapsed);

  int64_t totalLines() const { return totalLines_; }
  int64_t visibleLineCount() const { return visibleLineCount_; }
  // Sorted, pairwise disjoint and not touching.
  const std::vector<LineRange>& hidden() const { return *hidden_; }

  // The line a visible row shows: 0 for a negative row, at most the last line.
  int64_t logicalLine(int64_t visibleRow) const;
  // The row a line shows on; a hidden line shows on its fold header's row.
  int64_t visibleRow(int64_t logicalLine) const;

  friend bool operator==(const FoldMap& a, const FoldMap& b) {
    return a.totalLines_ == b.totalLines_ && *a.hidden_ == *b.hidden_;
  }

 private:
  int64_t totalLines_ = 0;
  int64_t visibleLineCount_ = 0;
  std::shared_ptr<const std::vector<LineRange>> hidden_;
  // hiddenBefore_[i]: lines hidden by the ranges before range i; one more entry than ranges.
  std::shared_ptr<const std::vector<int64_t>> hiddenBefore_;
};

}  // namespace quarn
