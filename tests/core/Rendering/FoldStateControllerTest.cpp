/*
 * Checks the state that holds which regions can fold and which are folded now. Regions are set
 * first, then folds are toggled by header line, and a new set of regions decides which folds
 * survive. The tests also cover finding the region around a caret, revealing a hidden line, and
 * what clearing leaves in place.
 */
#include "Rendering/FoldStateController.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Gives the braced list a type, which EXPECT_EQ needs to compare it.
std::vector<Fold> folds(std::initializer_list<Fold> list) { return list; }

}  // namespace

TEST(FoldStateControllerTest, TogglingFoldsAndUnfoldsFoldableHeaders) {
  FoldStateController state;
  state.reset(50);
  state.setFoldableRegions(folds({{2, 8}, {4, 6}, {2, 20}, {10, 12}, {15, 15}, {30, 25}, {-1, 4}}));
  // The first region of a header wins; regions that cannot hide a line are left out.
  EXPECT_EQ(state.foldableHeaderLines(), (std::set<int64_t>{2, 4, 10}));
  EXPECT_EQ(state.foldableByHeader().at(2), (Fold{2, 8}));

  EXPECT_FALSE(state.toggle(3));
  EXPECT_FALSE(state.toggle(15));
  EXPECT_TRUE(state.collapsed().empty());
  EXPECT_TRUE(state.toggle(10));
  EXPECT_TRUE(state.toggle(2));
  // Folds are listed in the order they were toggled, not by line.
  EXPECT_EQ(state.collapsed(), folds({{10, 12}, {2, 8}}));
  EXPECT_EQ(state.collapsedHeaderLines(), (std::set<int64_t>{2, 10}));
  // Unfolding returns true as well: the result tells that the line could be toggled, not that it
  // is now folded.
  EXPECT_TRUE(state.toggle(10));
  EXPECT_EQ(state.collapsed(), folds({{2, 8}}));
  EXPECT_EQ(state.collapsedHeaderLines(), (std::set<int64_t>{2}));
  EXPECT_EQ(state.baselineLineCount(), 50);
}

TEST(FoldStateControllerTest, NewRegionsKeepACollapsedFoldsOldExtent) {
  FoldStateController state;
  state.setFoldableRegions(folds({{2, 8}, {10, 12}}));
  state.toggle(2);
  state.toggle(10);
  state.setFoldableRegions(folds({{2, 14}, {20, 22}}));
  EXPECT_EQ(state.collapsed(), folds({{2, 8}}));  // still folded as it was; line 10 no longer folds
  EXPECT_EQ(state.collapsedHeaderLines(), (std::set<int64_t>{2}));
  // Unfolding and folding again takes the region the structure now gives.
  state.toggle(2);
  state.toggle(2);
  EXPECT_EQ(state.collapsed(), folds({{2, 14}}));

  std::vector<StructureNode> nodes = {{"object", {0, 50}, 1, 5}, {"array", {60, 90}, 7, 9}};
  state.setFoldableRegions(nodes);
  EXPECT_EQ(state.foldableHeaderLines(), (std::set<int64_t>{1, 7}));
  EXPECT_TRUE(state.collapsed().empty());
}

TEST(FoldStateControllerTest, HeaderForACaretIsTheInnermostRegion) {
  FoldStateController state;
  state.setFoldableRegions(folds({{0, 40}, {5, 20}, {8, 12}, {30, 35}}));
  struct Case {
    int64_t line;
    std::optional<int64_t> header;
  };
  // The last line belongs to its region: 12 still gives 8, while 13 falls back to the enclosing
  // (5, 20).
  const Case cases[] = {
      {5, 5}, {9, 8}, {12, 8}, {13, 5}, {25, 0}, {33, 30}, {40, 0}, {41, std::nullopt}, {-1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(state.headerLine(c.line), c.header) << c.line;
}

TEST(FoldStateControllerTest, RevealCollapseAllExpandAllAndReset) {
  FoldStateController state;
  state.reset(100);
  state.setFoldableRegions(folds({{30, 35}, {0, 40}, {5, 20}, {8, 12}}));
  state.collapseAll();
  EXPECT_EQ(state.collapsed(), folds({{0, 40}, {5, 20}, {8, 12}, {30, 35}}));  // in header order

  state.revealLine(10);  // inside (0, 40), (5, 20) and (8, 12)
  EXPECT_EQ(state.collapsed(), folds({{30, 35}}));
  state.revealLine(30);  // a header is visible already
  EXPECT_EQ(state.collapsed(), folds({{30, 35}}));
  EXPECT_EQ(state.collapsedHeaderLines(), (std::set<int64_t>{30}));

  state.expandAll();
  EXPECT_TRUE(state.collapsed().empty());
  EXPECT_TRUE(state.collapsedHeaderLines().empty());

  // Folds one region so that clear has something to drop; the line count outlasts clear and
  // changes with the next reset.
  state.toggle(5);
  state.clear();
  EXPECT_TRUE(state.collapsed().empty());
  EXPECT_TRUE(state.foldableHeaderLines().empty());
  EXPECT_EQ(state.baselineLineCount(), 100);
  state.reset(7);
  EXPECT_EQ(state.baselineLineCount(), 7);
}
