#include "Lenses/RowLookup.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quarn;

namespace {

// Rows at fixed ranges, complete or still growing, counting the lookups of their ranges. A growing
// source may leave its last row open.
struct ListedRows final : RowSource {
  ListedRows(std::vector<ByteRange> rows, bool complete, bool lastOpen = false)
      : rows(std::move(rows)), complete(complete), lastOpen(lastOpen) {}
  int64_t rowCount() const override { return int64_t(rows.size()); }
  int64_t fixedRowCount() const override { return rowCount() - (lastOpen ? 1 : 0); }
  ByteRange byteRange(int64_t row) const override {
    ++lookups;
    return row >= 0 && row < rowCount() ? rows[size_t(row)] : ByteRange{0, 0};
  }
  bool isComplete() const override { return complete; }

  std::vector<ByteRange> rows;
  bool complete;
  bool lastOpen;
  mutable int64_t lookups = 0;
};

}  // namespace

TEST(RowLookupTest, TheRowHoldingAByteOrTheNextOneShown) {
  // An empty row at 6, and a gap from 13 to 19 where a filter left lines out.
  const std::vector<ByteRange> rows = {{0, 5}, {6, 6}, {7, 12}, {20, 25}};
  struct Case {
    int64_t offset;
    bool complete;
    std::optional<int64_t> row;
  };
  const Case cases[] = {
      {0, true, 0},  {3, true, 0},  {5, true, 0},  {6, true, 1},   {7, true, 2},           {13, true, 3},
      {19, true, 3}, {20, true, 3}, {25, true, 3}, {-4, true, 0},  {30, true, 3},          {25, false, 3},
      {7, false, 2}, {13, false, 3}, {26, false, std::nullopt}, {900, false, std::nullopt},
  };
  for (const Case& c : cases) {
    ListedRows source(rows, c.complete);
    EXPECT_EQ(RowLookup::rowHolding(source, c.offset), c.row) << c.offset << (c.complete ? " complete" : " growing");
  }
  // Rows that begin after a header line: a byte of the header goes to the first row.
  EXPECT_EQ(RowLookup::rowHolding(ListedRows({{10, 19}, {20, 29}}, true), 4), 0);
  EXPECT_EQ(RowLookup::rowHolding(ListedRows({}, true), 0), std::nullopt);
  EXPECT_EQ(RowLookup::rowHolding(ListedRows({}, false), 0), std::nullopt);
}

// A record index still running has an open last record reaching to the end of the document: a
// byte past its first one may belong to any record still to be found.
TEST(RowLookupTest, AnOpenLastRowHoldsOnlyItsFirstByte) {
  const std::vector<ByteRange> rows = {{0, 5}, {6, 12}, {13, 1000}};
  struct Case {
    int64_t offset;
    std::optional<int64_t> row;
  };
  for (const Case& c : {Case{3, 0}, Case{12, 1}, Case{13, 2}, Case{14, std::nullopt}, Case{999, std::nullopt}}) {
    EXPECT_EQ(RowLookup::rowHolding(ListedRows(rows, false, true), c.offset), c.row) << c.offset;
  }
  // Once complete, every row is whole.
  EXPECT_EQ(RowLookup::rowHolding(ListedRows(rows, true, true), 14), 2);
  EXPECT_EQ(RowLookup::rowHolding(ListedRows({{0, 1000}}, false, true), 0), 0);
  EXPECT_EQ(RowLookup::rowHolding(ListedRows({{0, 1000}}, false, true), 1), std::nullopt);
}

TEST(RowLookupTest, AMillionRowsTakeAboutTwentyLookups) {
  std::vector<ByteRange> rows;
  for (int64_t row = 0; row < 1'000'000; ++row) rows.push_back({row * 10, row * 10 + 9});
  ListedRows source(std::move(rows), true);
  for (int64_t row : {int64_t(0), int64_t(1), int64_t(517'233), int64_t(999'999)}) {
    source.lookups = 0;
    EXPECT_EQ(RowLookup::rowHolding(source, row * 10 + 4), row);
    EXPECT_LE(source.lookups, 23) << row;
  }
}
