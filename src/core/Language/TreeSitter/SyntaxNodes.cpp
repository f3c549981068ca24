/*
 * Turns tree-sitter nodes into StructureNode values, steps through named children, finds a child's
 * index and descends to the node at a byte. NamedChildren::next drives firstNamedChild, and
 * gotoFirstChildEndingAfter drives pathToDescendant, which makes and deletes its own cursor.
 * Stepping through children and searching for an index add to the shared syntaxSteps counter; the
 * descent by byte does not.
 */
#include "Language/TreeSitter/SyntaxNodes.h"

namespace quarn {

StructureNode structureNode(TSNode node) {
  return StructureNode{std::string(nodeType(node)), nodeByteRange(node), int64_t(ts_node_start_point(node).row),
                       int64_t(ts_node_end_point(node).row)};
}

std::optional<TSNode> NamedChildren::next() {
  // The first call goes down, later ones go sideways; once `done`, neither branch runs and the
  // answer stays empty.
  while (true) {
    bool moved = false;
    if (state_ == State::fresh) {
      moved = ts_tree_cursor_goto_first_child(&cursor_);
      state_ = State::walking;
    } else if (state_ == State::walking) {
      moved = ts_tree_cursor_goto_next_sibling(&cursor_);
    }
    if (!moved) {
      state_ = State::done;
      return std::nullopt;
    }
    syntaxSteps.fetch_add(1, std::memory_order_relaxed);
    TSNode node = ts_tree_cursor_current_node(&cursor_);
    if (ts_node_is_named(node)) return node;
  }
}

std::optional<TSNode> firstNamedChild(TSNode parent, std::string_view ofType) {
  NamedChildren children(parent);
  while (std::optional<TSNode> child = children.next())
    if (nodeType(*child) == ofType) return child;
  return std::nullopt;
}

std::optional<int64_t> namedChildIndex(TSNode parent, TSNode child) {
  if (!ts_node_is_named(child)) return std::nullopt;
  const uint32_t count = ts_node_named_child_count(parent);
  const uint32_t start = ts_node_start_byte(child);
  auto at = [&](uint32_t index) {
    syntaxSteps.fetch_add(1, std::memory_order_relaxed);
    return ts_node_named_child(parent, index);
  };
  // The first named child starting at or after the child's start; empty ones may share it.
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (ts_node_start_byte(at(middle)) < start) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Identity decides among children sharing a start. With starts 0, 4, 4, 9 and a child at 4,
  // `low` is 1, indices 1 and 2 are compared, and 9 ends the scan.
  for (uint32_t index = low; index < count; ++index) {
    TSNode candidate = at(index);
    if (isSameNode(candidate, child)) return int64_t(index);
    if (ts_node_start_byte(candidate) > start) break;
  }
  return std::nullopt;
}

std::optional<int64_t> gotoFirstChildEndingAfter(TSTreeCursor& cursor, uint32_t offset) {
  int64_t index = ts_tree_cursor_goto_first_child_for_byte(&cursor, offset);
  if (index < 0) return std::nullopt;
  // With children 0..5 and 5..9 and offset 5, a stop at the first is corrected to the second,
  // index 1.
  while (ts_node_end_byte(ts_tree_cursor_current_node(&cursor)) <= offset) {
    if (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      // Undoes the descent, so the caller's cursor is back on its node.
      ts_tree_cursor_goto_parent(&cursor);
      return std::nullopt;
    }
    ++index;
  }
  return index;
}

std::vector<TSNode> pathToDescendant(TSNode root, uint32_t offset) {
  // The same descent as tree-sitter's own search for the range offset ..< offset + 1: the first child
  // that ends after the offset contains it unless it starts after it.
  std::vector<TSNode> path{root};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  while (gotoFirstChildEndingAfter(cursor, offset)) {
    TSNode child = ts_tree_cursor_current_node(&cursor);
    // The offset falls in a gap between children, so the parent is already the smallest node.
    if (ts_node_start_byte(child) > offset) break;
    path.push_back(child);
  }
  ts_tree_cursor_delete(&cursor);
  return path;
}

}  // namespace quarn
