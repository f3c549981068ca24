#pragma once
// The editor's record of which regions can fold and which are folded. It redraws nothing: after a
// change the view rebuilds its FoldMap from `collapsed()` and hands it, with the two header sets
// the gutter draws its glyphs from, to the canvas. Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "Language/StructureProvider.h"
#include "Rendering/FoldMap.h"

namespace quarn {

class FoldStateController {
 public:
  // Forgets everything and takes a new baseline line count.
  void reset(int64_t baselineLineCount);
  // Forgets everything, keeping the baseline.
  void clear();

  // The foldable regions as (header, last line) pairs; the first of several with one header wins,
  // and regions that cannot hide a line (header not before last, negative header) are left out. A
  // collapsed fold stays collapsed, with the last line it had when folded, while its header is
  // still foldable.
  void setFoldableRegions(std::span<const Fold> regions);
  // The same from a structure provider's regions (start and end lines).
  void setFoldableRegions(const std::vector<StructureNode>& regions);

  // Unfolds the collapsed fold with that header, else folds the foldable region with it; false
  // when the line is neither.
  bool toggle(int64_t headerLine);
  // The line itself when it heads a region, else the header of the innermost region holding it.
  std::optional<int64_t> headerLine(int64_t forCaretLine) const;
  // Unfolds every fold whose body holds the line.
  void revealLine(int64_t line);
  // Folds every foldable region, in header order.
  void collapseAll();
  void expandAll();

  // The folded regions, in the order they were folded.
  const std::vector<Fold>& collapsed() const { return collapsed_; }
  const std::map<int64_t, Fold>& foldableByHeader() const { return foldableByHeader_; }
  int64_t baselineLineCount() const { return baselineLineCount_; }
  const std::set<int64_t>& foldableHeaderLines() const { return foldableHeaderLines_; }
  const std::set<int64_t>& collapsedHeaderLines() const { return collapsedHeaderLines_; }

 private:
  void refreshCollapsedHeaders();

  std::vector<Fold> collapsed_;
  std::map<int64_t, Fold> foldableByHeader_;
  int64_t baselineLineCount_ = 0;
  std::set<int64_t> foldableHeaderLines_;
  std::set<int64_t> collapsedHeaderLines_;
};

}  // namespace quarn
