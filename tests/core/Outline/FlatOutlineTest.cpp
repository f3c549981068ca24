/*
 * Checks the flattening of an outline forest into rows: parents come before their children, and
 * each row keeps the plain label beside one indented by depth, up to a cap.
 */
#include "Outline/FlatOutline.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// The byte offset is ten times the line, so a row that mixes up the two fails the comparison.
std::shared_ptr<const OutlineNode> node(std::string label, int64_t line, OutlineForest children = {}) {
  return std::make_shared<const OutlineNode>(std::move(label), line * 10, line, std::move(children), SymbolKind::method,
                                             ByteRange{line * 10, line * 10 + 1});
}

}  // namespace

TEST(FlatOutlineTest, PreOrderWithTwoSpacesPerLevel) {
  const OutlineForest forest = {
      node("Shape", 0, {node("area", 1), node("Inner", 2, {node("deep", 3)}), node("name", 4)}),
      node("main", 5),
  };
  EXPECT_EQ(FlatOutline::flatten(forest), (std::vector<FlatSymbol>{{"Shape", "Shape", 0, 0},
                                                                   {"area", "  area", 10, 1},
                                                                   {"Inner", "  Inner", 20, 2},
                                                                   {"deep", "    deep", 30, 3},
                                                                   {"name", "  name", 40, 4},
                                                                   {"main", "main", 50, 5}}));
  // The second argument is the depth the roots start at: 2 gives four spaces.
  EXPECT_EQ(FlatOutline::flatten({node("x", 1)}, 2), (std::vector<FlatSymbol>{{"x", "    x", 10, 1}}));
  EXPECT_TRUE(FlatOutline::flatten({}).empty());
}

TEST(FlatOutlineTest, IndentationStopsAtItsCap) {
  // 40 nested levels: rows past the cap keep its indentation.
  OutlineForest forest{node("leaf", 40)};
  // Builds from the inside out, each pass wrapping the forest so far in a new root. n0 ends up
  // outermost, and a row's index equals its depth.
  for (int64_t level = 39; level >= 0; --level) forest = {node("n" + std::to_string(level), level, forest)};
  const std::vector<FlatSymbol> rows = FlatOutline::flatten(forest);
  ASSERT_EQ(rows.size(), 41u);
  const std::string capped(size_t(FlatOutline::kMaxIndentLevels) * 2, ' ');
  // Row 31 still has its full 62 spaces; rows 32 and 40 share one indentation.
  EXPECT_EQ(rows[31].displayLabel, std::string(62, ' ') + "n31");
  EXPECT_EQ(rows[32].displayLabel, capped + "n32");
  EXPECT_EQ(rows[40].displayLabel, capped + "leaf");
}
