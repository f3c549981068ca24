/*
 * Answers folds, ancestors, container depth, breadcrumbs and outlines from a syntax tree passed in
 * with each call. Questions about an offset first get a root-to-node path from pathAt and then
 * filter or label the nodes on it. Folds instead walk the tree with a cursor, and the outline is
 * handed to one of three walks chosen by the mode of the pack's rules. Labels are read through the
 * document reader at the node's positions, so tree and reader must describe the same text.
 */
#include "Language/TreeSitter/TreeSitterStructure.h"

#include <algorithm>
#include <string>

#include "Language/TreeSitter/OutlineWalks.h"
#include "Language/TreeSitter/Rules/NodeLabelAdapter.h"
#include "Language/TreeSitter/SyntaxNodes.h"

namespace quarn {

namespace {

std::optional<TSNode> rootOf(const TSTree* tree) {
  if (!tree) return std::nullopt;
  TSNode root = ts_tree_root_node(tree);
  if (ts_node_is_null(root)) return std::nullopt;
  return root;
}

// The path from the root to the node at the offset, or nothing when there is no tree or the offset
// does not fit a tree position.
std::optional<std::vector<TSNode>> pathAt(const TSTree* tree, int64_t offset) {
  std::optional<TSNode> root = rootOf(tree);
  if (!root) return std::nullopt;
  // The clamp and the limit check must both come before the narrowing to 32 bits: -1 would turn
  // into 4,294,967,295, and 4,294,967,296 would wrap to 0 and answer for the start of the
  // document.
  offset = std::max<int64_t>(offset, 0);
  if (offset > kLargestTreeOffset) return std::nullopt;
  return pathToDescendant(*root, uint32_t(offset));
}

bool isFoldable(const GrammarPack& pack, TSNode node) {
  return pack.foldableTypes.find(nodeType(node)) != pack.foldableTypes.end();
}

// Collects segments from the innermost node outwards and reverses them at the end, so when the cap
// is reached it is the outermost segments that are dropped. With the offset on 20 in {"a": [10,
// 20]}, the array gives its index segment first, then the pair its key, and the reversal puts the
// key in front.
std::vector<BreadcrumbSegment> keyValueBreadcrumb(const std::vector<TSNode>& path, const KeyValueShape& shape,
                                                  DocumentByteReader& reader) {
  std::vector<BreadcrumbSegment> segments;
  for (size_t i = path.size(); i-- > 0 && int64_t(segments.size()) < StructureProvider::kMaxBreadcrumbSegments;) {
    TSNode node = path[i];
    std::string_view type = nodeType(node);
    if (type == shape.pair.type) {
      // A pair whose key gives no label adds no segment, and the walk carries on to its parents.
      if (std::optional<std::string> key = pairKeyLabel(node, shape, reader)) {
        segments.push_back({std::move(*key), int64_t(ts_node_start_byte(node))});
        continue;
      }
    }
    // The element the walk came up through, found among the array's named children by identity: an
    // anonymous token between elements (a comma) is no element.
    if (type == shape.arrayType && i + 1 < path.size()) {
      // The segment points at the element, not at the array's opening bracket. When the array is
      // itself the deepest node of the path there is no element to index, hence the bound on i +
      // 1.
      if (std::optional<int64_t> index = namedChildIndex(node, path[i + 1]))
        segments.push_back({"[" + std::to_string(*index) + "]", int64_t(ts_node_start_byte(path[i + 1]))});
    }
  }
  std::reverse(segments.begin(), segments.end());
  return segments;
}

}  // namespace

std::vector<StructureNode> TreeSitterStructure::foldableRegions(const TSTree* tree) const {
  std::optional<TSNode> root = rootOf(tree);
  if (!root) return {};
  std::vector<StructureNode> regions;
  int64_t budget = kWalkBudget;
  // Pre-order over every child, named or not, with the cursor as the stack; `above` holds the
  // current node's ancestors, for the headers of indented bodies.
  std::vector<TSNode> above;
  TSTreeCursor cursor = ts_tree_cursor_new(*root);
  // Every way out of this loop has to reach ts_tree_cursor_delete below, as the cursor owns
  // memory; an early return here would leak it. When the budget runs out, the regions found so far
  // are still sorted and returned.
  while (budget > 0) {
    --budget;
    TSNode node = ts_tree_cursor_current_node(&cursor);
    if (isFoldable(pack, node)) {
      TSNode header = node;
      if (pack.foldsFromHeader.count(nodeType(node))) {
        // The nearest of at most two ancestors that starts on an earlier row becomes the header. A
        // body starting on row 5 under a definition starting on row 4 folds from row 4; if neither
        // ancestor starts earlier, the node stays its own header.
        for (size_t up = 1; up <= 2 && up <= above.size(); ++up) {
          TSNode ancestor = above[above.size() - up];
          if (ts_node_start_point(ancestor).row < ts_node_start_point(node).row) {
            header = ancestor;
            break;
          }
        }
      }
      const uint32_t startRow = ts_node_start_point(header).row;
      const uint32_t endRow = ts_node_end_point(node).row;
      // A header that folds itself (Swift's function body around its statements) already covers it.
      const bool covered = !isSameNode(header, node) && isFoldable(pack, header);
      if (startRow < endRow && !covered)
        regions.push_back({std::string(nodeType(node)), {ts_node_start_byte(header), ts_node_end_byte(node)},
                           int64_t(startRow), int64_t(endRow)});
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      // Pushed only when the cursor really descends and popped on each climb, so `above` stays as
      // deep as the cursor.
      above.push_back(node);
      continue;
    }
    bool advanced = false;
    while (true) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        advanced = true;
        break;
      }
      // Climbing fails only at the root the cursor was made on, which means the whole tree has
      // been visited.
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
      above.pop_back();
    }
    if (!advanced) break;
  }
  ts_tree_cursor_delete(&cursor);
  // Pre-order sorts by node start, but a region may begin at its header: a fold at byte 20 can be
  // followed by a body whose header starts at byte 10. Stability keeps an outer node ahead of an
  // inner one with the same start.
  std::stable_sort(regions.begin(), regions.end(), [](const StructureNode& a, const StructureNode& b) {
    return a.byteRange.lower < b.byteRange.lower;
  });
  return regions;
}

std::vector<StructureNode> TreeSitterStructure::ancestors(const TSTree* tree, int64_t atByteOffset) const {
  std::optional<std::vector<TSNode>> path = pathAt(tree, atByteOffset);
  if (!path) return {};
  std::vector<StructureNode> nodes;
  for (TSNode node : *path)
    if (ts_node_is_named(node)) nodes.push_back(structureNode(node));
  return nodes;
}

int64_t TreeSitterStructure::containerDepth(const TSTree* tree, int64_t atByteOffset) const {
  std::optional<std::vector<TSNode>> path = pathAt(tree, atByteOffset);
  if (!path) return 0;
  // The named check matters because a grammar may give a keyword token the same type string as a
  // named node.
  return std::count_if(path->begin(), path->end(),
                       [&](TSNode node) { return ts_node_is_named(node) && isFoldable(pack, node); });
}

std::vector<BreadcrumbSegment> TreeSitterStructure::breadcrumb(const TSTree* tree, int64_t atByteOffset) const {
  if (!pack.structure) return {};
  std::optional<std::vector<TSNode>> path = pathAt(tree, atByteOffset);
  if (!path) return {};
  const StructureRules& rules = *pack.structure;
  if (const auto* keyValue = std::get_if<StructureRules::KeyValue>(&rules.mode))
    return keyValueBreadcrumb(*path, keyValue->shape, *reader);

  std::vector<BreadcrumbSegment> segments;
  for (size_t i = path->size(); i-- > 0 && int64_t(segments.size()) < StructureProvider::kMaxBreadcrumbSegments;) {
    TSNode node = (*path)[i];
    if (rules.containerTypes.find(nodeType(node)) == rules.containerTypes.end()) continue;
    NodeLabelAdapter adapter(node);
    if (const auto* named = std::get_if<StructureRules::NamedContainer>(&rules.mode)) {
      // A container without a label is skipped and does not count towards the cap.
      if (std::optional<std::string> label = named->label(adapter, *reader))
        segments.push_back({std::move(*label), int64_t(ts_node_start_byte(node))});
    } else if (const auto* symbols = std::get_if<StructureRules::SymbolContainer>(&rules.mode)) {
      if (std::optional<SymbolDescriptor> symbol = symbols->symbol(adapter, *reader)) {
        // Prefers the name's own position, since the node may start earlier, at a modifier or
        // keyword.
        int64_t offset = symbol->nameRange ? symbol->nameRange->lower : int64_t(ts_node_start_byte(node));
        segments.push_back({std::move(symbol->label), offset});
      }
    }
  }
  std::reverse(segments.begin(), segments.end());
  return segments;
}

OutlineForest TreeSitterStructure::outline(const TSTree* tree) const {
  if (!pack.structure) return {};
  std::optional<TSNode> root = rootOf(tree);
  if (!root) return {};
  const StructureRules& rules = *pack.structure;
  if (const auto* keyValue = std::get_if<StructureRules::KeyValue>(&rules.mode)) {
    // The outline starts from the root's first named child; a document without one, such as an
    // empty one, has no outline.
    TSNode value = ts_node_named_child(*root, 0);
    if (ts_node_is_null(value)) return {};
    return KeyValueOutlineWalk{keyValue->shape, *reader, kWalkBudget}.nodes(value);
  }
  if (const auto* named = std::get_if<StructureRules::NamedContainer>(&rules.mode))
    return NamedContainerOutlineWalk{rules.containerTypes, named->label, *reader, kWalkBudget}.nodes(*root);
  // std::get throws when the mode is none of the three handled here, so a new mode needs its own
  // branch above; breadcrumb would just return no segments for it.
  const auto& symbols = std::get<StructureRules::SymbolContainer>(rules.mode);
  return SymbolOutlineWalk{rules.containerTypes, symbols.symbol, *reader, kWalkBudget}.nodes(*root, std::nullopt);
}

}  // namespace quarn
