/*
 * Finds, lists and edits the pieces of a document by walking a binary tree whose in-order sequence
 * is the document order. A piece's ordinal, byte offset and line-feed ordinal are not stored; a
 * walk works them out by adding up what it leaves to its left. Updates build new nodes from the
 * changed place upwards and share the subtrees they don't touch, and root_ is assigned only once
 * the new tree is complete. Single-piece edits restore balance with balanced(), while runs of
 * pieces, which can change heights by more, go through join().
 */
#include "Model/PieceTree.h"

#include <algorithm>
#include <cstdlib>

namespace quarn {

// Besides the subtree's totals a node keeps its left subtree's, so that a walk from the root reads
// one node per level instead of two. Counts and heights are 32-bit to keep a node (with the
// shared pointer's control block) at 128 bytes, the largest size the allocator recycles fastest.
struct PieceTree::Node {
  // The body reads this->left and this->right because the parameters of the same names have
  // already been moved from and are null here.
  Node(const Piece& piece, NodePtr left, NodePtr right) : piece(piece), left(std::move(left)), right(std::move(right)) {
    leftBytes = bytesOf(this->left);
    leftNewlines = newlinesOf(this->left);
    leftCount = int32_t(countOf(this->left));
    count = int32_t(1 + leftCount + countOf(this->right));
    bytes = piece.length + leftBytes + bytesOf(this->right);
    newlines = piece.newlineCount + leftNewlines + newlinesOf(this->right);
    height = int32_t(1 + std::max(heightOf(this->left), heightOf(this->right)));
  }

  // A null pointer is the empty tree, with zero for every total, so callers can pass a missing
  // child without testing it.
  static int64_t countOf(const NodePtr& n) { return n ? n->count : 0; }
  static int64_t bytesOf(const NodePtr& n) { return n ? n->bytes : 0; }
  static int64_t newlinesOf(const NodePtr& n) { return n ? n->newlines : 0; }
  static int64_t heightOf(const NodePtr& n) { return n ? n->height : 0; }

  const Piece piece;
  const NodePtr left;
  const NodePtr right;
  // The totals are not const only because the constructor body fills them in; nodes are handed out
  // as pointers to const.
  int64_t bytes;
  int64_t newlines;
  int64_t leftBytes;
  int64_t leftNewlines;
  int32_t count;
  int32_t leftCount;
  int32_t height;
};

PieceTree::NodePtr PieceTree::make(const Piece& piece, NodePtr left, NodePtr right) {
  static_assert(sizeof(Node) <= 112);
  return std::make_shared<const Node>(piece, std::move(left), std::move(right));
}

PieceTree::PieceTree(const std::vector<Piece>& pieces) : root_(build(pieces)) {}

PieceTree::NodePtr PieceTree::build(std::span<const Piece> pieces) {
  if (pieces.empty()) return nullptr;
  // The middle piece becomes the root and the halves differ by at most one piece, so the AVL bound
  // holds without rotations. With 4 pieces the root is piece 2, with two pieces on its left and
  // one on its right.
  size_t middle = pieces.size() / 2;
  return make(pieces[middle], build(pieces.first(middle)), build(pieces.subspan(middle + 1)));
}

// MARK: Reading

int64_t PieceTree::pieceCount() const { return Node::countOf(root_); }
int64_t PieceTree::byteCount() const { return Node::bytesOf(root_); }
int64_t PieceTree::newlineCount() const { return Node::newlinesOf(root_); }
int64_t PieceTree::height() const { return Node::heightOf(root_); }

const Piece& PieceTree::piece(int64_t at) const {
  const Node* node = root_.get();
  for (;;) {
    int64_t leftCount = node->leftCount;
    if (at < leftCount) {
      node = node->left.get();
    } else if (at == leftCount) {
      return node->piece;
    } else {
      // Going right leaves behind the left subtree and this node, so the ordinal is counted anew:
      // with leftCount 3, ordinal 5 becomes 1 in the right subtree.
      at -= leftCount + 1;
      node = node->right.get();
    }
  }
}

// The sum of one count over the pieces before the index: one descent, adding the left subtree's
// total and the node's own count whenever the walk goes right.
template <class Field>
int64_t PieceTree::sumBefore(int64_t pieceIndex, Field field) const {
  int64_t sum = 0;
  const Node* node = root_.get();
  while (node) {
    int64_t leftCount = node->leftCount;
    // On equality the node itself is the piece at the index and must not be counted, so the walk
    // goes left and gathers just the pieces before it. With an index of pieceCount() the walk goes
    // right each time and the sum is the whole total.
    if (leftCount >= pieceIndex) {
      node = node->left.get();
    } else {
      sum += field(*node);
      pieceIndex -= leftCount + 1;
      node = node->right.get();
    }
  }
  return sum;
}

int64_t PieceTree::bytesBefore(int64_t pieceIndex) const {
  return sumBefore(pieceIndex, [](const Node& n) { return n.leftBytes + n.piece.length; });
}

int64_t PieceTree::newlinesBefore(int64_t pieceIndex) const {
  return sumBefore(pieceIndex, [](const Node& n) { return n.leftNewlines + n.piece.newlineCount; });
}

// For pieces of 3, 4 and 2 bytes with the middle one at the root, offset 8 passes 3 + 4 bytes and
// two pieces, then falls at local offset 1 of piece 2. The document length itself holds no byte
// and gives nothing, so an append has to be handled by the caller.
std::optional<PieceTree::ByteLocation> PieceTree::locate(int64_t offset) const {
  if (offset < 0 || !root_ || offset >= root_->bytes) return std::nullopt;
  int64_t base = 0;
  const Node* node = root_.get();
  while (node) {
    int64_t leftBytes = node->leftBytes;
    if (offset < leftBytes) {
      node = node->left.get();
    } else if (offset < leftBytes + node->piece.length) {
      return ByteLocation{base + node->leftCount, offset - leftBytes};
    } else {
      offset -= leftBytes + node->piece.length;
      base += node->leftCount + 1;
      node = node->right.get();
    }
  }
  // The range check above means this is reached only if the cached totals disagree with the
  // pieces.
  return std::nullopt;
}

// Finds the piece, not the byte: the caller still has to look for line feed k - newlinesBefore
// inside it. With 2, 0 and 3 line feeds in three pieces, k = 3 gives piece 2 with newlinesBefore
// 2, so it is that piece's line feed 1. A piece without line feeds is never returned, as its
// interval is empty.
std::optional<PieceTree::NewlineLocation> PieceTree::locateNewline(int64_t k) const {
  if (k < 0 || !root_ || k >= root_->newlines) return std::nullopt;
  int64_t base = 0, passed = 0, bytes = 0;
  const Node* node = root_.get();
  while (node) {
    int64_t leftNewlines = node->leftNewlines;
    if (k < leftNewlines) {
      node = node->left.get();
    } else if (k < leftNewlines + node->piece.newlineCount) {
      return NewlineLocation{base + node->leftCount, passed + leftNewlines, bytes + node->leftBytes};
    } else {
      k -= leftNewlines + node->piece.newlineCount;
      // All three sums advance together with k, so the piece's document offset comes out of the
      // same walk.
      passed += leftNewlines + node->piece.newlineCount;
      bytes += node->leftBytes + node->piece.length;
      base += node->leftCount + 1;
      node = node->right.get();
    }
  }
  return std::nullopt;
}

std::vector<Piece> PieceTree::pieces() const {
  std::vector<Piece> out;
  out.reserve(size_t(pieceCount()));
  // Holds the nodes whose left side is being visited and which are still to be output themselves,
  // so it never grows beyond the tree's height.
  std::vector<const Node*> stack;
  const Node* node = root_.get();
  while (node || !stack.empty()) {
    while (node) {
      stack.push_back(node);
      node = node->left.get();
    }
    node = stack.back();
    stack.pop_back();
    out.push_back(node->piece);
    node = node->right.get();
  }
  return out;
}

// MARK: Updating

PieceTree::NodePtr PieceTree::rotateRight(const Piece& piece, const NodePtr& left, NodePtr right) {
  // Takes a piece and two subtrees instead of a node, so the unbalanced node never has to be
  // allocated. The order stays left->left, left->piece, left->right, piece, right; `left` must not
  // be null.
  NodePtr lowered = make(piece, left->right, std::move(right));
  return make(left->piece, left->left, std::move(lowered));
}

PieceTree::NodePtr PieceTree::rotateLeft(const Piece& piece, NodePtr left, const NodePtr& right) {
  NodePtr lowered = make(piece, std::move(left), right->left);
  return make(right->piece, std::move(lowered), right->right);
}

// Makes a node from subtrees whose heights differ by at most 2, which is as far as one insertion
// or removal below can push them. Larger differences need join().
PieceTree::NodePtr PieceTree::balanced(const Piece& piece, NodePtr left, NodePtr right) {
  int64_t difference = Node::heightOf(left) - Node::heightOf(right);
  if (left && difference >= 2) {
    // Equal grandchildren, which a removal on the other side can leave, must take the single
    // rotation: the double one could put subtrees of heights 2 and 0 side by side.
    if (Node::heightOf(left->left) >= Node::heightOf(left->right)) return rotateRight(piece, left, std::move(right));
    // The inner grandchild is the taller one and is turned outwards first. With heights 1 and 2
    // under `left` and 1 on the right, a single rotation would only move the excess across,
    // leaving 1 beside 3.
    NodePtr turned = rotateLeft(left->piece, left->left, left->right);
    return rotateRight(piece, turned, std::move(right));
  }
  if (right && difference <= -2) {
    if (Node::heightOf(right->right) >= Node::heightOf(right->left)) return rotateLeft(piece, std::move(left), right);
    NodePtr turned = rotateRight(right->piece, right->left, right->right);
    return rotateLeft(piece, std::move(left), turned);
  }
  return make(piece, std::move(left), std::move(right));
}

PieceTree::NodePtr PieceTree::insertInto(const NodePtr& node, int64_t at, const Piece& piece) {
  if (!node) return make(piece, nullptr, nullptr);
  int64_t leftCount = node->leftCount;
  // Equality goes left, so the new piece lands just before the one that had this ordinal.
  if (at <= leftCount) return balanced(node->piece, insertInto(node->left, at, piece), node->right);
  return balanced(node->piece, node->left, insertInto(node->right, at - leftCount - 1, piece));
}

// Takes the first piece out of a non-empty subtree and hands it back through `removed`; the right
// child of its node moves up into its place.
PieceTree::NodePtr PieceTree::removeLeftmost(const NodePtr& node, Piece& removed) {
  if (!node->left) {
    removed = node->piece;
    return node->right;
  }
  return balanced(node->piece, removeLeftmost(node->left, removed), node->right);
}

PieceTree::NodePtr PieceTree::removeFrom(const NodePtr& node, int64_t at) {
  if (!node) return nullptr;
  int64_t leftCount = node->leftCount;
  if (at < leftCount) return balanced(node->piece, removeFrom(node->left, at), node->right);
  if (at > leftCount) return balanced(node->piece, node->left, removeFrom(node->right, at - leftCount - 1));
  if (!node->right) return node->left;
  // With a right subtree present, the next piece in document order moves up into this node, which
  // keeps the order of all the others.
  Piece successor;
  NodePtr right = removeLeftmost(node->right, successor);
  return balanced(successor, node->left, std::move(right));
}

// The shape doesn't change, so no rebalancing is needed, but the path is still copied because the
// byte and line-feed totals above the piece may change. The ordinal must exist; replace() checks
// that.
PieceTree::NodePtr PieceTree::replaceIn(const NodePtr& node, int64_t at, const Piece& piece) {
  int64_t leftCount = node->leftCount;
  if (at < leftCount) return make(node->piece, replaceIn(node->left, at, piece), node->right);
  if (at > leftCount) return make(node->piece, node->left, replaceIn(node->right, at - leftCount - 1, piece));
  return make(piece, node->left, node->right);
}

// Joins two AVL trees of any heights around a piece that lies between them: the taller tree is
// descended along its inner spine to a subtree of about the other's height, and rotations on the
// way back restore the bound. Costs O(difference of heights) new nodes.
PieceTree::NodePtr PieceTree::join(const Piece& piece, NodePtr left, NodePtr right) {
  int64_t hl = Node::heightOf(left), hr = Node::heightOf(right);
  if (hl > hr + 1) return joinRight(piece, left, std::move(right));
  if (hr > hl + 1) return joinLeft(piece, std::move(left), right);
  return make(piece, std::move(left), std::move(right));
}

// Requires `left` to be more than one level taller than `right`, so left is not null and its inner
// subtree is at least as tall as `right`. The descent stops once that subtree is at most one level
// taller.
PieceTree::NodePtr PieceTree::joinRight(const Piece& piece, const NodePtr& left, NodePtr right) {
  const NodePtr& inner = left->right;
  if (Node::heightOf(inner) <= Node::heightOf(right) + 1) {
    NodePtr joined = make(piece, inner, std::move(right));
    if (joined->height <= Node::heightOf(left->left) + 1) return make(left->piece, left->left, std::move(joined));
    // This happens only when the inner subtree is the taller child of `joined`, so it is turned
    // outwards first. With left->left 1, inner 2 and right 1, a single left rotation would leave 3
    // beside 1.
    NodePtr turned = rotateRight(joined->piece, joined->left, joined->right);
    return rotateLeft(left->piece, left->left, turned);
  }
  NodePtr joined = joinRight(piece, inner, std::move(right));
  if (joined->height <= Node::heightOf(left->left) + 1) return make(left->piece, left->left, std::move(joined));
  // The recursive join adds at most one level, and when it does the right side of `joined` is the
  // taller, so one rotation is enough.
  return rotateLeft(left->piece, left->left, joined);
}

// The mirror image of joinRight, for a `right` more than one level taller than `left`.
PieceTree::NodePtr PieceTree::joinLeft(const Piece& piece, NodePtr left, const NodePtr& right) {
  const NodePtr& inner = right->left;
  if (Node::heightOf(inner) <= Node::heightOf(left) + 1) {
    NodePtr joined = make(piece, std::move(left), inner);
    if (joined->height <= Node::heightOf(right->right) + 1) return make(right->piece, std::move(joined), right->right);
    NodePtr turned = rotateLeft(joined->piece, joined->left, joined->right);
    return rotateRight(right->piece, turned, right->right);
  }
  NodePtr joined = joinLeft(piece, std::move(left), inner);
  if (joined->height <= Node::heightOf(right->right) + 1) return make(right->piece, std::move(joined), right->right);
  return rotateRight(right->piece, joined, right->right);
}

PieceTree::NodePtr PieceTree::insertRun(const NodePtr& node, int64_t at, std::span<const Piece> run) {
  // The run becomes a balanced tree of its own at the empty place it belongs to. It can be far
  // taller than its new sibling, 10 levels for 1000 pieces, which is why the way back up uses
  // join() instead of balanced().
  if (!node) return build(run);
  int64_t leftCount = node->leftCount;
  if (at <= leftCount) return join(node->piece, insertRun(node->left, at, run), node->right);
  return join(node->piece, node->left, insertRun(node->right, at - leftCount - 1, run));
}

PieceTree::NodePtr PieceTree::replaceRun(const NodePtr& node, int64_t at, std::span<const Piece> run) {
  int64_t leftCount = node->leftCount;
  if (at < leftCount) return join(node->piece, replaceRun(node->left, at, run), node->right);
  if (at > leftCount) return join(node->piece, node->left, replaceRun(node->right, at - leftCount - 1, run));
  // The rest of the run goes first in the right subtree, which is short below a deep node.
  return join(run.front(), node->left, run.size() > 1 ? insertRun(node->right, 0, run.subspan(1)) : node->right);
}

void PieceTree::replace(int64_t at, std::span<const Piece> run) {
  if (at < 0 || at >= pieceCount()) return;
  // Runs of no or one piece are handled apart: replaceRun reads run.front(), and swapping a single
  // piece keeps the shape and needs no joins.
  if (run.empty()) {
    remove(at);
  } else if (run.size() == 1) {
    replace(at, run.front());
  } else {
    root_ = replaceRun(root_, at, run);
  }
}

void PieceTree::insert(const Piece& piece, int64_t at) {
  // An ordinal out of range is clamped, so a negative one inserts at the front and one past the
  // end appends, whereas remove() and replace() ignore it.
  root_ = insertInto(root_, std::clamp<int64_t>(at, 0, pieceCount()), piece);
}

void PieceTree::remove(int64_t at) {
  if (at < 0 || at >= pieceCount()) return;
  root_ = removeFrom(root_, at);
}

void PieceTree::replace(int64_t at, const Piece& piece) {
  if (at < 0 || at >= pieceCount()) return;
  root_ = replaceIn(root_, at, piece);
}

// MARK: Invariants

struct PieceTree::Totals {
  // Recomputed from the pieces alone, without using the cached values they are compared with.
  int64_t count = 0, bytes = 0, newlines = 0, height = 0;
};

std::optional<std::string> PieceTree::checkNode(const Node* node, Totals& out) {
  if (!node) return std::nullopt;
  Totals left, right;
  // Children are checked before their parent, so a wrong total is reported where it arises and not
  // at an ancestor that inherited it.
  if (auto fault = checkNode(node->left.get(), left)) return fault;
  if (auto fault = checkNode(node->right.get(), right)) return fault;
  const Piece& p = node->piece;
  if (p.length < 1) return "a piece is empty";
  if (p.start < 0) return "a piece starts before its buffer";
  // A line feed takes one byte, so a piece can't hold more of them than bytes.
  if (p.newlineCount < 0 || p.newlineCount > p.length) return "a piece has an impossible line-feed count";
  out.count = 1 + left.count + right.count;
  out.bytes = p.length + left.bytes + right.bytes;
  out.newlines = p.newlineCount + left.newlines + right.newlines;
  out.height = 1 + std::max(left.height, right.height);
  if (node->count != out.count) return "a cached piece count is wrong";
  if (node->bytes != out.bytes) return "a cached byte count is wrong";
  if (node->newlines != out.newlines) return "a cached line-feed count is wrong";
  if (node->height != out.height) return "a cached height is wrong";
  // Checked separately because the walks steer by the left totals, and a correct subtree total
  // doesn't prove them right.
  if (node->leftCount != left.count || node->leftBytes != left.bytes || node->leftNewlines != left.newlines) {
    return "a cached left-subtree total is wrong";
  }
  if (std::llabs(left.height - right.height) > 1) return "siblings differ in height by more than 1";
  return std::nullopt;
}

std::optional<std::string> PieceTree::check() const {
  Totals totals;
  return checkNode(root_.get(), totals);
}

}  // namespace quarn
