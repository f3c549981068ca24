/*
 * Checks how folds turn into hidden line ranges and how document lines convert to visible rows and
 * back. A fold names its header line, which stays in view unless another fold covers it, and its
 * last line, which is hidden. Fixed tables cover the merging and the rejected folds, and a
 * randomized test compares the map with a plain list of visible lines built beside it.
 */
#include "Rendering/FoldMap.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarn;

namespace {

std::vector<LineRange> hiddenOf(int64_t total, std::vector<Fold> folds) { return FoldMap(total, folds).hidden(); }

}  // namespace

TEST(FoldMapTest, FoldsBecomeMergedHiddenRanges) {
  struct Case {
    std::string name;
    int64_t total;
    std::vector<Fold> folds;
    std::vector<LineRange> hidden;
  };
  const Case cases[] = {
      {"separate", 20, {{2, 5}, {6, 9}}, {{3, 6}, {7, 10}}},
      {"a header inside a body merges", 20, {{2, 5}, {5, 9}}, {{3, 10}}},
      {"touching bodies merge", 20, {{2, 5}, {6, 9}, {5, 6}}, {{3, 10}}},
      {"nested", 20, {{1, 10}, {3, 4}}, {{2, 11}}},
      {"given out of order", 20, {{6, 9}, {2, 5}}, {{3, 6}, {7, 10}}},
      {"a single line hides nothing", 20, {{4, 4}}, {}},
      {"header after last", 20, {{8, 3}}, {}},
      {"negative header", 20, {{-1, 5}}, {}},
      {"header on the last line", 10, {{9, 12}}, {}},
      {"body cut at the end", 10, {{7, 30}}, {{8, 10}}},
      {"empty document", 0, {{0, 3}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hiddenOf(c.total, c.folds), c.hidden) << c.name;

  FoldMap map(10, std::vector<Fold>{{2, 5}});
  EXPECT_EQ(map.totalLines(), 10);
  EXPECT_EQ(map.visibleLineCount(), 7);
  EXPECT_EQ(FoldMap(0, {}).visibleLineCount(), 0);
}

TEST(FoldMapTest, RowsAndLinesConvertBothWays) {
  FoldMap map(10, std::vector<Fold>{{2, 5}});  // hides 3, 4, 5
  const int64_t expectedLines[] = {0, 1, 2, 6, 7, 8, 9};
  for (int64_t row = 0; row < 7; ++row) EXPECT_EQ(map.logicalLine(row), expectedLines[row]) << row;
  // Rows outside the map clamp to the first or last line.
  EXPECT_EQ(map.logicalLine(20), 9);
  EXPECT_EQ(map.logicalLine(-3), 0);
  for (int64_t line : {3, 4, 5}) EXPECT_EQ(map.visibleRow(line), 2) << line;  // on the header's row
  EXPECT_EQ(map.visibleRow(6), 3);
  EXPECT_EQ(map.visibleRow(9), 6);

  FoldMap empty(0, {});
  EXPECT_EQ(empty.logicalLine(5), 0);
  EXPECT_EQ(empty.visibleRow(0), 0);
}

TEST(FoldMapTest, AgreesWithAListOfVisibleLinesForRandomFolds) {
  // A fixed seed repeats the same folds on each run, so a failing round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    int64_t total = int64_t(random() % 60);
    std::vector<Fold> folds;
    for (int i = int(random() % 12); i > 0; --i) {
      // Headers run from -5 to 64 and last lines from 2 before the header to 12 after it, so
      // invalid, reversed and overlong folds turn up too.
      int64_t header = int64_t(random() % 70) - 5;
      folds.push_back({header, header + int64_t(random() % 15) - 2});
    }
    FoldMap map(total, folds);
    std::vector<bool> hidden(size_t(total), false);
    for (const Fold& fold : folds) {
      if (fold.headerLine < 0 || fold.headerLine >= fold.lastLine || fold.headerLine + 1 >= total) continue;
      for (int64_t line = fold.headerLine + 1; line <= fold.lastLine && line < total; ++line)
        hidden[size_t(line)] = true;
    }
    std::vector<int64_t> visible;
    std::vector<int64_t> rowOf(static_cast<size_t>(total));
    for (int64_t line = 0; line < total; ++line) {
      if (!hidden[size_t(line)]) visible.push_back(line);
      rowOf[size_t(line)] = int64_t(visible.size()) - 1;  // a hidden line shows on the row above it
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(map.visibleLineCount(), int64_t(visible.size()));
    for (size_t row = 0; row < visible.size(); ++row) EXPECT_EQ(map.logicalLine(int64_t(row)), visible[row]);
    // A row past the end gives the document's last line, even when a fold hides that line.
    EXPECT_EQ(map.logicalLine(int64_t(visible.size()) + 3), std::max<int64_t>(total - 1, 0));
    for (int64_t line = 0; line < total; ++line) EXPECT_EQ(map.visibleRow(line), rowOf[size_t(line)]) << line;
    // Strictly less: ranges that touched would have been merged, so a visible line lies between
    // neighbours.
    for (size_t i = 1; i < map.hidden().size(); ++i) EXPECT_LT(map.hidden()[i - 1].upper, map.hidden()[i].lower);
  }
}
