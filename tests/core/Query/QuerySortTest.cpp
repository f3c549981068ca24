/*
 * Checks how result rows are sorted by one column. The column is first judged as a whole: it sorts
 * by number only if its filled cells are all numbers, else as text. Rows too short to have the
 * cell are treated as if it were empty, and empty cells come first when ascending.
 */
#include "Query/QuerySort.h"

#include <gtest/gtest.h>

using namespace quarn;
using Rows = QuerySort::Rows;

namespace {

// The first cell of each row, as a column.
std::vector<std::string> column(const Rows& rows) {
  std::vector<std::string> out;
  // The marker keeps a row with no cells apart from one whose first cell is empty.
  for (const auto& row : rows) out.push_back(row.empty() ? "<none>" : row[0]);
  return out;
}

Rows rowsOf(std::vector<std::string> cells) {
  Rows rows;
  for (auto& cell : cells) rows.push_back({cell});
  return rows;
}

TEST(QuerySortTest, NumbersOnlyWhenTheWholeColumnIsNumeric) {
  struct Case {
    std::vector<std::string> cells;
    bool numeric;
  };
  // Empty cells are passed over, but at least one number is needed. Hexadecimal counts;
  // infinities, NaN, blanks around the digits, a decimal comma and 1e400, which is too large for a
  // double, do not.
  const std::vector<Case> cases = {{{"10", "9", "100"}, true},
                                   {{"10", "9", "x"}, false},
                                   {{"", ""}, false},
                                   {{}, false},
                                   {{"1", "inf"}, false},
                                   {{"nan", "1"}, false},
                                   {{"-1.5e3", "0x1F", ""}, true},
                                   {{" 1", "2"}, false},
                                   {{"1 ", "2"}, false},
                                   {{"1e400"}, false},
                                   {{"1,5"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cells));
    EXPECT_EQ(QuerySort::columnIsNumeric(rowsOf(c.cells), 0), c.numeric);
  }
  // A row without the cell counts as empty.
  EXPECT_TRUE(QuerySort::columnIsNumeric({{"1", "2"}, {"3"}}, 0));
  // No row has a second cell, so the column is as good as empty.
  EXPECT_FALSE(QuerySort::columnIsNumeric({{"1"}, {"3"}}, 1));
}

TEST(QuerySortTest, StableSortWithEmptyCellsFirstAndDescendingReversed) {
  const std::string root = "";
  EXPECT_EQ(column(QuerySort::sorted(rowsOf({"10", "9", "100"}), 0, true, root)),
            (std::vector<std::string>{"9", "10", "100"}));
  // The single x turns the column into text, where "10" comes before "9".
  EXPECT_EQ(column(QuerySort::sorted(rowsOf({"10", "9", "x"}), 0, true, root)),
            (std::vector<std::string>{"10", "9", "x"}));
  EXPECT_EQ(column(QuerySort::sorted(rowsOf({"2", "", "1"}), 0, true, root)), (std::vector<std::string>{"", "1", "2"}));
  EXPECT_EQ(column(QuerySort::sorted(rowsOf({"2", "", "1"}), 0, false, root)),
            (std::vector<std::string>{"2", "1", ""}));

  // Case is ignored, so b and B keep their order ascending and swap it descending; accents count.
  Rows mixed = {{"b", "first"}, {"a", ""}, {"B", "second"}, {"\xC3\xA1", ""}};
  auto ascending = QuerySort::sorted(mixed, 0, true, root);
  EXPECT_EQ(column(ascending), (std::vector<std::string>{"a", "\xC3\xA1", "b", "B"}));
  // Descending is the ascending order read backwards, ties included, not a second stable sort;
  // that would have left b before B.
  auto descending = QuerySort::sorted(mixed, 0, false, root);
  EXPECT_EQ(column(descending), (std::vector<std::string>{"B", "b", "\xC3\xA1", "a"}));

  // Sorting by a column some rows lack puts those rows first.
  Rows ragged = {{"x", "2"}, {"y"}, {"z", "1"}};
  EXPECT_EQ(column(QuerySort::sorted(ragged, 1, true, root)), (std::vector<std::string>{"y", "z", "x"}));
}

TEST(QuerySortTest, NumbersAreReadInTheCLocale) {
  EXPECT_EQ(QuerySort::number("2.5"), 2.5);
  EXPECT_EQ(QuerySort::number("0x10"), 16);
  EXPECT_FALSE(QuerySort::number("2,5"));
  EXPECT_FALSE(QuerySort::number(""));
  // The text is two bytes long, and the zero byte after the 1 counts as part of it. Stopping at
  // that byte would wrongly read 1.
  EXPECT_FALSE(QuerySort::number(std::string("1\0", 2)));
}

}  // namespace
