/*
 * Checks PieceTree, a balanced sequence of pieces looked up by ordinal, byte offset or line feed
 * number, against plain vectors. The random tests apply the same update to a tree and to a
 * std::vector<Piece> model and then compare the two, with fixed seeds so that a failure repeats.
 * After an update expectSound runs the tree's own check and holds its height against the AVL
 * bound. No text stands behind the pieces: the tests work on their numbers alone.
 */
#include "Model/PieceTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quarn;

namespace {

// The start is an offset into the piece's own source, not into the document; a piece's place in
// the document follows from the lengths of the pieces before it.
Piece original(int64_t start, int64_t length, int64_t newlines = 0) {
  return {BufferSource::original, start, length, newlines};
}
Piece added(int64_t start, int64_t length, int64_t newlines = 0) {
  return {BufferSource::add, start, length, newlines};
}

// The height an AVL tree of n nodes can reach at most.
double avlHeightBound(int64_t n) { return 1.4405 * std::log2(double(n) + 2) - 0.3277; }

// ASSERT leaves only this helper when it fails, so the calling test carries on with its next
// statement. For 1000 pieces the bound is about 14.03, which allows a height of 14 at most.
void expectSound(const PieceTree& tree) {
  auto fault = tree.check();
  ASSERT_FALSE(fault) << *fault;
  ASSERT_LE(double(tree.height()), avlHeightBound(tree.pieceCount()));
}

// Piece i goes in at ordinal i, which is the count so far, so each insertion is an append and the
// tree has to rebalance as it grows.
PieceTree builtByInserts(const std::vector<Piece>& pieces) {
  PieceTree tree;
  for (size_t i = 0; i < pieces.size(); ++i) tree.insert(pieces[i], int64_t(i));
  return tree;
}

}  // namespace

// Offset 0 of an empty tree is already its end, so it locates nothing, while the sums before
// ordinal 0 are still answered, with zero.
TEST(PieceTreeTest, EmptyTreeAnswersNothing) {
  PieceTree tree;
  EXPECT_EQ(tree.pieceCount(), 0);
  EXPECT_EQ(tree.byteCount(), 0);
  EXPECT_EQ(tree.newlineCount(), 0);
  EXPECT_FALSE(tree.locate(0));
  EXPECT_FALSE(tree.locateNewline(0));
  EXPECT_EQ(tree.bytesBefore(0), 0);
  EXPECT_EQ(tree.newlinesBefore(0), 0);
  EXPECT_TRUE(tree.pieces().empty());
  EXPECT_TRUE(PieceTree(std::vector<Piece>{}).isEmpty());
  expectSound(tree);
}

// Pieces of lengths 3, 5 and 2 holding 2, 0 and 1 line feeds, built balanced and by insertion.
TEST(PieceTreeTest, LooksUpOffsetsLineFeedsAndOrdinals) {
  const std::vector<Piece> pieces = {original(0, 3, 2), added(0, 5, 0), original(10, 2, 1)};
  for (const PieceTree& tree : {PieceTree(pieces), builtByInserts(pieces)}) {
    expectSound(tree);
    EXPECT_EQ(tree.pieces(), pieces);
    EXPECT_EQ(tree.byteCount(), 10);
    EXPECT_EQ(tree.newlineCount(), 3);

    using Location = std::optional<PieceTree::ByteLocation>;
    // The pieces cover bytes 0..<3, 3..<8 and 8..<10, so offset 7 lies 4 bytes into piece 1, and
    // offset 10 is the end and has no piece.
    const std::pair<int64_t, Location> byOffset[] = {
        {-1, std::nullopt},
        {0, PieceTree::ByteLocation{0, 0}},
        {2, PieceTree::ByteLocation{0, 2}},
        {3, PieceTree::ByteLocation{1, 0}},  // a boundary belongs to the later piece
        {7, PieceTree::ByteLocation{1, 4}},
        {9, PieceTree::ByteLocation{2, 1}},
        {10, std::nullopt},
    };
    for (const auto& [offset, expected] : byOffset) EXPECT_EQ(tree.locate(offset), expected) << offset;

    // Line feeds are numbered from zero across the tree, and each expected pair is the piece and
    // the line feeds before that piece. Numbers 0 and 1 are in piece 0; number 2 skips piece 1,
    // which has none, and lands in piece 2 with 2 before it.
    const std::pair<int64_t, std::optional<std::pair<int64_t, int64_t>>> byNewline[] = {
        {-1, std::nullopt}, {0, std::pair{0, 0}}, {1, std::pair{0, 0}}, {2, std::pair{2, 2}}, {3, std::nullopt},
    };
    for (const auto& [k, expected] : byNewline) {
      auto found = tree.locateNewline(k);
      ASSERT_EQ(found.has_value(), expected.has_value()) << k;
      if (found) {
        EXPECT_EQ(found->piece, expected->first) << k;
        EXPECT_EQ(found->newlinesBefore, expected->second) << k;
        EXPECT_EQ(found->bytesBefore, tree.bytesBefore(found->piece)) << k;
      }
    }

    // Ordinal 3 is one past the last piece and gives the totals, 10 bytes and 3 line feeds.
    const int64_t bytesBefore[] = {0, 3, 8, 10};
    const int64_t newlinesBefore[] = {0, 2, 2, 3};
    for (int64_t i = 0; i <= 3; ++i) {
      EXPECT_EQ(tree.bytesBefore(i), bytesBefore[i]) << i;
      EXPECT_EQ(tree.newlinesBefore(i), newlinesBefore[i]) << i;
    }
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(tree.piece(i), pieces[size_t(i)]);
  }
}

// A thousand insertions at the end, at the front and at random places stay within the AVL bound
// after every step, and the in-order walk keeps the order of the model.
TEST(PieceTreeTest, StaysBalancedThroughAThousandInsertions) {
  enum class Where { end, front, random };
  for (Where where : {Where::end, Where::front, Where::random}) {
    // Seeded and started empty for each placement, so the three runs do not depend on one another.
    std::mt19937_64 rng(7);
    PieceTree tree;
    std::vector<Piece> model;
    for (int64_t i = 0; i < 1000; ++i) {
      // The start i is different for each piece, so a misplaced piece shows in the comparison even
      // where length and line feeds repeat.
      Piece piece = added(i, 1 + i % 5, i % 2);
      int64_t at = where == Where::end     ? int64_t(model.size())
                   : where == Where::front ? 0
                                           : int64_t(rng() % (model.size() + 1));
      tree.insert(piece, at);
      model.insert(model.begin() + at, piece);
      expectSound(tree);
    }
    EXPECT_EQ(tree.pieces(), model);
    EXPECT_EQ(tree.pieceCount(), 1000);
  }
}

TEST(PieceTreeTest, RemovesAndReplacesLikeAnArray) {
  std::mt19937_64 rng(11);
  std::vector<Piece> model;
  for (int64_t i = 0; i < 300; ++i) model.push_back(original(i * 10, 1 + i % 7, i % 3 == 0 ? 1 : 0));
  PieceTree tree(model);
  expectSound(tree);
  // Each round takes out exactly one piece, so the loop ends after 300 rounds and has passed
  // through the sizes from 299 down to 0.
  while (!model.empty()) {
    int64_t at = int64_t(rng() % model.size());
    // About one round in four first swaps the piece for one of another source, so the removal that
    // follows has to take out the new piece.
    if (rng() % 4 == 0) {
      Piece piece = added(at, 3, 1);
      tree.replace(at, piece);
      model[size_t(at)] = piece;
    }
    tree.remove(at);
    model.erase(model.begin() + at);
    expectSound(tree);
    ASSERT_EQ(tree.pieces(), model);
    ASSERT_EQ(tree.pieceCount(), int64_t(model.size()));
  }
  EXPECT_TRUE(tree.isEmpty());
}

// Replacing one piece by a run of them (how an insertion splits a piece) in trees of every shape.
TEST(PieceTreeTest, ReplacesAPieceByARun) {
  std::mt19937_64 rng(5);
  std::vector<Piece> model;
  PieceTree tree;
  for (int step = 0; step < 2000; ++step) {
    // Empty runs can shrink the list to nothing, and rng() % 0 below would be undefined, so one
    // piece is put back first.
    if (model.empty()) {
      model.push_back(original(0, 1));
      tree.insert(model.front(), 0);
    }
    int64_t at = int64_t(rng() % model.size());
    std::vector<Piece> run;
    // The run has 0 to 5 pieces. An empty run acts as a removal, and as the average is 2.5 for one
    // piece taken out, the tree tends to grow over the steps.
    for (size_t i = 0, n = rng() % 6; i < n; ++i) run.push_back(added(step, 1 + int64_t(i), int64_t(i % 2)));
    tree.replace(at, run);
    model.erase(model.begin() + at);
    model.insert(model.begin() + at, run.begin(), run.end());
    expectSound(tree);
    ASSERT_EQ(tree.pieceCount(), int64_t(model.size()));
  }
  EXPECT_EQ(tree.pieces(), model);
  PieceTree before = tree;
  // The ordinal equal to the piece count is out of range for a replacement, even though an
  // insertion may use it, so the run is dropped.
  tree.replace(int64_t(model.size()), std::vector<Piece>{added(0, 1), added(1, 1)});
  EXPECT_EQ(tree.pieces(), before.pieces());
}

TEST(PieceTreeTest, OutOfRangeUpdatesChangeNothing) {
  PieceTree single({original(0, 4)});
  single.remove(1);
  single.remove(-1);
  single.replace(1, added(0, 1));
  EXPECT_EQ(single.pieces(), std::vector<Piece>{original(0, 4)});
  single.remove(0);
  EXPECT_TRUE(single.isEmpty());
  EXPECT_EQ(single.byteCount(), 0);
}

// Copies share nodes, and an update of one leaves the other's pieces as they were.
TEST(PieceTreeTest, UpdatesNeverChangeACopy) {
  std::vector<Piece> pieces;
  for (int64_t i = 0; i < 50; ++i) pieces.push_back(original(i * 4, 4, 1));
  PieceTree tree(pieces);
  PieceTree copy = tree;
  // The same root identity shows that copying built no second tree; the first update gives the
  // changed tree a root of its own.
  EXPECT_EQ(copy.rootIdentity(), tree.rootIdentity());

  tree.insert(added(0, 2), 25);
  tree.remove(3);
  tree.replace(10, added(2, 9, 3));
  EXPECT_NE(copy.rootIdentity(), tree.rootIdentity());
  EXPECT_EQ(copy.pieces(), pieces);
  // 50 pieces of 4 bytes with one line feed each: the sums kept in the copy have to stay at 200
  // and 50, not only its pieces.
  EXPECT_EQ(copy.byteCount(), 200);
  EXPECT_EQ(copy.newlineCount(), 50);
  expectSound(copy);
  expectSound(tree);
}
