#pragma once
// The pieces of an edited document in a persistent AVL tree keyed by ordinal. Each node caches
// the piece, byte and line-feed counts of its subtree, so finding the piece of a byte offset or of
// the n-th line feed is one walk from the root. Nodes are immutable and shared: an update copies
// the nodes on one root-to-leaf path (plus rotations) and a copy of the tree is one reference, so a
// snapshot read on another thread never changes.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Model/Piece.h"

namespace quarn {

class PieceTree {
 public:
  struct ByteLocation {
    int64_t piece = 0;
    int64_t localOffset = 0;
    friend bool operator==(const ByteLocation&, const ByteLocation&) = default;
  };
  struct NewlineLocation {
    int64_t piece = 0;
    // Line feeds in the pieces before it.
    int64_t newlinesBefore = 0;
    // Document offset at which the piece starts.
    int64_t bytesBefore = 0;
    friend bool operator==(const NewlineLocation&, const NewlineLocation&) = default;
  };

  PieceTree() = default;
  // A perfectly balanced tree of the pieces in document order.
  explicit PieceTree(const std::vector<Piece>& pieces);

  int64_t pieceCount() const;
  int64_t byteCount() const;
  int64_t newlineCount() const;
  int64_t height() const;
  bool isEmpty() const { return !root_; }

  // The ordinal must be below pieceCount().
  const Piece& piece(int64_t at) const;
  // Document offset where the piece with the ordinal starts; the document length for pieceCount().
  int64_t bytesBefore(int64_t pieceIndex) const;
  int64_t newlinesBefore(int64_t pieceIndex) const;
  // The piece holding the byte at the offset; an offset on a boundary belongs to the later piece.
  std::optional<ByteLocation> locate(int64_t byteOffset) const;
  // The piece holding the line feed with ordinal k (0 for the first of the document).
  std::optional<NewlineLocation> locateNewline(int64_t k) const;
  std::vector<Piece> pieces() const;

  // 0 <= ordinal <= pieceCount().
  void insert(const Piece& piece, int64_t at);
  // An ordinal not in the tree changes nothing.
  void remove(int64_t at);
  // Replaces the piece with the ordinal, keeping the shape; an ordinal not in the tree changes
  // nothing.
  void replace(int64_t at, const Piece& piece);
  // Replaces the piece with the ordinal by a run of pieces in one descent from the root (an edit
  // that splits a piece around new text costs one path copy instead of three). An empty run
  // removes the piece.
  void replace(int64_t at, std::span<const Piece> run);

  // Checks every cached count and height and the AVL bound; the first fault found, or nothing.
  std::optional<std::string> check() const;

  // Identity of the root, for tests that show a copy shares its nodes.
  const void* rootIdentity() const { return root_.get(); }

 private:
  struct Node;
  template <class Field>
  int64_t sumBefore(int64_t pieceIndex, Field field) const;
  using NodePtr = std::shared_ptr<const Node>;

  static NodePtr make(const Piece& piece, NodePtr left, NodePtr right);
  static NodePtr balanced(const Piece& piece, NodePtr left, NodePtr right);
  static NodePtr rotateRight(const Piece& piece, const NodePtr& left, NodePtr right);
  static NodePtr rotateLeft(const Piece& piece, NodePtr left, const NodePtr& right);
  static NodePtr insertInto(const NodePtr& node, int64_t at, const Piece& piece);
  static NodePtr removeFrom(const NodePtr& node, int64_t at);
  static NodePtr removeLeftmost(const NodePtr& node, Piece& removed);
  static NodePtr replaceIn(const NodePtr& node, int64_t at, const Piece& piece);
  static NodePtr build(std::span<const Piece> pieces);
  static NodePtr join(const Piece& piece, NodePtr left, NodePtr right);
  static NodePtr joinRight(const Piece& piece, const NodePtr& left, NodePtr right);
  static NodePtr joinLeft(const Piece& piece, NodePtr left, const NodePtr& right);
  static NodePtr insertRun(const NodePtr& node, int64_t at, std::span<const Piece> run);
  static NodePtr replaceRun(const NodePtr& node, int64_t at, std::span<const Piece> run);
  struct Totals;
  static std::optional<std::string> checkNode(const Node* node, Totals& out);

  NodePtr root_;
};

}  // namespace quarn
