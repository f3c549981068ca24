#pragma once
// Small pieces over tree-sitter's node interface that the structure walks share. They move through
// the tree with cursors only: asking a node for its parent, its sibling or its i-th child costs a
// descent from the root or a scan from the first child in this runtime, which on deep or wide trees
// turns a walk quadratic.
#include <tree_sitter/api.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

#include "Language/StructureProvider.h"
#include "Model/ByteRange.h"

namespace quarn {

// The largest offset whose one-byte range fits tree-sitter's 32-bit positions.
inline constexpr int64_t kLargestTreeOffset = 4'294'967'294;

inline std::string_view nodeType(TSNode node) {
  const char* type = ts_node_type(node);
  return type ? std::string_view(type) : std::string_view();
}

inline ByteRange nodeByteRange(TSNode node) { return {ts_node_start_byte(node), ts_node_end_byte(node)}; }

inline bool isSameNode(TSNode a, TSNode b) { return a.id == b.id; }

StructureNode structureNode(TSNode node);

// How many nodes the structure walks have stepped to so far, so a test can bound a walk's work
// without timing it.
inline std::atomic<int64_t> syntaxSteps{0};

// The named children of one node in index order, each visited once through a cursor of its own.
class NamedChildren {
 public:
  explicit NamedChildren(TSNode parent) : cursor_(ts_tree_cursor_new(parent)) {}
  NamedChildren(NamedChildren&& other) noexcept : cursor_(other.cursor_), state_(other.state_) {
    other.state_ = State::moved;
  }
  NamedChildren(const NamedChildren&) = delete;
  NamedChildren& operator=(const NamedChildren&) = delete;
  NamedChildren& operator=(NamedChildren&&) = delete;
  ~NamedChildren() {
    if (state_ != State::moved) ts_tree_cursor_delete(&cursor_);
  }

  std::optional<TSNode> next();

 private:
  enum class State { fresh, walking, done, moved };
  TSTreeCursor cursor_;
  State state_ = State::fresh;
};

std::optional<TSNode> firstNamedChild(TSNode parent, std::string_view ofType);

// The index of `child` among the named children of `parent`, found by a binary search over
// `ts_node_named_child`, which steps over the balanced runs of a long list; nothing when it is not
// one of them (an anonymous token, a comma).
std::optional<int64_t> namedChildIndex(TSNode parent, TSNode child);

// Moves the cursor to the first child of its node that ends after `offset` (and so contains it unless
// it starts after it), stepping over long runs of earlier siblings in logarithmic time. Returns the
// number of siblings before it, or nothing, leaving the cursor where it was, when no child ends after
// the offset. (The runtime's own descent also stops at a child ending exactly at the offset.)
std::optional<int64_t> gotoFirstChildEndingAfter(TSTreeCursor& cursor, uint32_t offset);

// The nodes from the root down to the smallest node spanning the one byte at `offset` (the node
// tree-sitter's descendant-for-range search finds), each the parent of the next.
std::vector<TSNode> pathToDescendant(TSNode root, uint32_t offset);

}  // namespace quarn
