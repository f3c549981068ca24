/*
 * Keeps the foldable regions in a map by header and the collapsed folds in a separate list of
 * copies, with a set of header lines beside each. Regions have to be set before toggle or
 * collapseAll can fold anything. The calls that edit the collapsed list rebuild its header set
 * before they return, so the two agree between calls.
 */
#include "Rendering/FoldStateController.h"

#include <algorithm>

namespace quarn {

void FoldStateController::reset(int64_t baselineLineCount) {
  baselineLineCount_ = baselineLineCount;
  clear();
}

void FoldStateController::clear() {
  collapsed_.clear();
  foldableByHeader_.clear();
  foldableHeaderLines_.clear();
  collapsedHeaderLines_.clear();
}

void FoldStateController::setFoldableRegions(std::span<const Fold> regions) {
  foldableByHeader_.clear();
  foldableHeaderLines_.clear();
  for (const Fold& region : regions) {
    if (region.headerLine < 0 || region.headerLine >= region.lastLine) continue;
    // The set takes a header only when the map did, so both hold the same lines even when a header
    // repeats.
    if (foldableByHeader_.emplace(region.headerLine, region).second) foldableHeaderLines_.insert(region.headerLine);
  }
  // Matching is by header alone, so a surviving fold keeps its old last line until it is folded
  // anew.
  std::erase_if(collapsed_, [&](const Fold& fold) { return !foldableByHeader_.contains(fold.headerLine); });
  refreshCollapsedHeaders();
}

void FoldStateController::setFoldableRegions(const std::vector<StructureNode>& regions) {
  std::vector<Fold> folds;
  folds.reserve(regions.size());
  for (const StructureNode& node : regions) folds.push_back({node.startLine, node.endLine});
  setFoldableRegions(folds);
}

bool FoldStateController::toggle(int64_t headerLine) {
  auto folded = std::find_if(collapsed_.begin(), collapsed_.end(),
                             [&](const Fold& fold) { return fold.headerLine == headerLine; });
  if (folded != collapsed_.end()) {
    collapsed_.erase(folded);
  } else if (auto region = foldableByHeader_.find(headerLine); region != foldableByHeader_.end()) {
    collapsed_.push_back(region->second);
  } else {
    return false;
  }
  refreshCollapsedHeaders();
  return true;
}

std::optional<int64_t> FoldStateController::headerLine(int64_t forCaretLine) const {
  if (foldableByHeader_.contains(forCaretLine)) return forCaretLine;
  std::optional<Fold> innermost;
  // Headers after the line cannot hold it.
  for (auto it = foldableByHeader_.begin(); it != foldableByHeader_.end() && it->first <= forCaretLine; ++it) {
    const Fold& region = it->second;
    if (forCaretLine > region.lastLine) continue;
    if (!innermost || region.lastLine - region.headerLine < innermost->lastLine - innermost->headerLine) {
      innermost = region;
    }
  }
  if (!innermost) return std::nullopt;
  return innermost->headerLine;
}

void FoldStateController::revealLine(int64_t line) {
  std::erase_if(collapsed_, [&](const Fold& fold) { return fold.headerLine < line && line <= fold.lastLine; });
  refreshCollapsedHeaders();
}

void FoldStateController::collapseAll() {
  collapsed_.clear();
  for (const auto& [header, region] : foldableByHeader_) collapsed_.push_back(region);
  refreshCollapsedHeaders();
}

void FoldStateController::expandAll() {
  collapsed_.clear();
  refreshCollapsedHeaders();
}

void FoldStateController::refreshCollapsedHeaders() {
  collapsedHeaderLines_.clear();
  for (const Fold& fold : collapsed_) collapsedHeaderLines_.insert(fold.headerLine);
}

}  // namespace quarn
