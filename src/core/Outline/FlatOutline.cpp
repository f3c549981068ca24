/*
 * Walks an outline forest into a flat list of rows with an explicit stack, and caches the result
 * for one provider at a time.
 */
#include "Outline/FlatOutline.h"

#include <algorithm>

namespace quarn {

namespace FlatOutline {

std::vector<FlatSymbol> flatten(const OutlineForest& nodes, int64_t depth) {
  std::vector<FlatSymbol> out;
  // A stack of its own rather than recursion: outlines can nest as deeply as a document does.
  struct Level {
    const OutlineForest* nodes;
    size_t next;
    int64_t depth;
  };
  std::vector<Level> levels{{&nodes, 0, depth}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.nodes->size()) {
      levels.pop_back();
      continue;
    }
    // Advancing before the children are pushed makes this level resume at the next sibling.
    const OutlineNode& node = *(*level.nodes)[level.next++];
    const int64_t nodeDepth = level.depth;
    // Depth 40 is held to 32 levels, so 64 spaces.
    const int64_t indent = std::clamp<int64_t>(nodeDepth, 0, kMaxIndentLevels);
    out.push_back({node.label, std::string(size_t(indent) * 2, ' ') + node.label,
                   node.byteOffset, node.line});
    // The push may move the stack's storage, so level must not be used after it.
    if (!node.children.empty()) levels.push_back({&node.children, 0, nodeDepth + 1});
  }
  return out;
}

}  // namespace FlatOutline

const std::vector<FlatSymbol>& FlatOutlineCache::symbols(const std::shared_ptr<StructureProvider>& provider) {
  if (!provider) {
    provider_.reset();
    symbols_.clear();
  } else if (provider_.lock() != provider) {
    symbols_ = FlatOutline::flatten(provider->outline());
    provider_ = provider;
  }
  return symbols_;
}

}  // namespace quarn
