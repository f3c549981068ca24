#include "Rendering/RowCells.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Rendering/MeasuredLine.h"

using namespace quarn;

namespace {

const WrapLayout kTabs4(1, 4);

struct Summary {
  int64_t byte;
  int64_t column;
  int64_t width;
  std::u32string scalars;
  friend bool operator==(const Summary&, const Summary&) = default;
  friend void PrintTo(const Summary& s, std::ostream* out) {
    *out << "{byte " << s.byte << ", column " << s.column << ", width " << s.width << ", " << s.scalars.size()
         << " scalars}";
  }
};

std::vector<Summary> summary(const RowCells& row) {
  std::vector<Summary> out;
  for (const RowCells::Cell& cell : row.cells) {
    out.push_back({cell.byte, cell.column, cell.width, std::u32string(row.scalarsOf(cell))});
  }
  return out;
}

RowCells cellsOf(std::string_view line, int64_t from, int64_t to) {
  return RowCells::build(byteSpan(line), int64_t(line.size()), kTabs4, from, to);
}

// A line whose first `measured` bytes are given, the rest read through the reader.
struct LongLine {
  std::string text;
  int64_t measured;
  mutable std::vector<ByteRange> reads;

  RowCells cells(int64_t from, int64_t to) const {
    std::span<const uint8_t> prefix = byteSpan(text).first(size_t(measured));
    return RowCells::build(prefix, int64_t(text.size()), kTabs4, from, to, [this](ByteRange range) {
      reads.push_back(range);
      std::string_view part = std::string_view(text).substr(size_t(range.lower), size_t(range.count()));
      return Bytes(part.begin(), part.end());
    });
  }
};

}  // namespace

TEST(RowCellsTest, CharactersSitOnTheirDisplayColumns) {
  // A tab to column 4, a wide letter taking two cells, e with a combining acute as one cell.
  RowCells row = cellsOf(
      "a\t\xE4\xB8\xAD"
      "e\xCC\x81z",
      0, 100);
  EXPECT_EQ(summary(row),
            (std::vector<Summary>{
                {0, 0, 1, U"a"}, {1, 1, 3, U"\t"}, {2, 4, 2, U"\u4E2D"}, {5, 6, 1, U"e\u0301"}, {8, 7, 1, U"z"}}));
  EXPECT_EQ(row.endByte, 9);
  EXPECT_EQ(row.endColumn, 8);
  // The cells are the row's byte → column map; an offset inside a character counts it whole.
  struct Case {
    int64_t byte;
    int64_t column;
  };
  for (Case c : {Case{0, 0}, {1, 1}, {2, 4}, {3, 6}, {5, 6}, {6, 7}, {8, 7}, {9, 8}}) {
    EXPECT_EQ(row.column(c.byte), c.column) << "byte " << c.byte;
    EXPECT_EQ(row.column(c.byte), MeasuredLine::column(c.byte,
                                                       byteSpan("a\t\xE4\xB8\xAD"
                                                                "e\xCC\x81z"),
                                                       9, kTabs4));
  }
}

TEST(RowCellsTest, OnlyTheAskedColumnsAreDecoded) {
  std::string line = std::string(50, 'x') + "\t" + std::string(50, 'y');
  // Columns 10 to 20: a character straddling the start is kept whole.
  RowCells middle = cellsOf(line, 10, 20);
  ASSERT_EQ(middle.cells.size(), 10u);
  EXPECT_EQ(middle.cells.front().column, 10);
  EXPECT_EQ(middle.cells.back().column, 19);
  // Column 50 lies on the tab (columns 50 to 51): the tab starts the cells.
  RowCells tab = cellsOf(line, 51, 54);
  EXPECT_EQ(summary(tab).front(), (Summary{50, 50, 2, U"\t"}));
  EXPECT_EQ(tab.cells.back().column, 53);
  // Offsets outside the cells land outside the asked columns.
  EXPECT_LT(tab.column(10), 50);
  EXPECT_GT(tab.column(90), 54);
  // Nothing asked, or a view narrower than nothing.
  EXPECT_TRUE(cellsOf(line, 10, 10).cells.empty());
  EXPECT_TRUE(cellsOf(line, 10, -5).cells.empty());
  // Past the end of the line.
  RowCells past = cellsOf("abc", 10, 20);
  EXPECT_TRUE(past.cells.empty());
  EXPECT_EQ(past.column(3), 3);
}

TEST(RowCellsTest, InvalidBytesAreOneCellEach) {
  RowCells row = cellsOf("a\xFF\xC3(b", 0, 10);
  EXPECT_EQ(summary(row),
            (std::vector<Summary>{
                {0, 0, 1, U"a"}, {1, 1, 1, U"\uFFFD"}, {2, 2, 1, U"\uFFFD"}, {3, 3, 1, U"("}, {4, 4, 1, U"b"}}));
}

TEST(RowCellsTest, PastThePrefixEveryByteIsOneColumnAndOnlyVisibleBytesAreRead) {
  // A 40-byte measured prefix with a tab (43 columns), then é, a wide letter and plain text.
  LongLine line{"\t" + std::string(39, 'p') + "\xC3\xA9\xE4\xB8\xAD" + std::string(5000, 'q'), 40, {}};
  RowCells start = line.cells(41, 47);
  // 43 columns of prefix; é at byte 40 is columns 43-44, the wide letter at 42 columns 45-47.
  EXPECT_EQ(summary(start), (std::vector<Summary>{
                                {38, 41, 1, U"p"}, {39, 42, 1, U"p"}, {40, 43, 2, U"\u00E9"}, {42, 45, 3, U"\u4E2D"}}));
  EXPECT_EQ(start.column(41), 45);
  EXPECT_EQ(start.column(MeasuredLine::column(42, byteSpan(line.text).first(40), 5045, kTabs4)), start.column(45));

  line.reads.clear();
  RowCells far = line.cells(3000, 3010);
  ASSERT_EQ(far.cells.size(), 10u);
  // Column c past the prefix is byte 40 + (c − 43).
  EXPECT_EQ(far.cells.front().byte, 40 + 3000 - 43);
  EXPECT_EQ(far.cells.front().column, 3000);
  ASSERT_EQ(line.reads.size(), 1u);
  EXPECT_LE(line.reads.front().count(), 20);
  EXPECT_EQ(far.column(far.cells[4].byte), 3004);

  // A read starting inside a character skips its continuation bytes instead of inventing
  // replacement characters.
  RowCells inside = line.cells(44, 46);
  EXPECT_EQ(summary(inside).front(), (Summary{40, 43, 2, U"\u00E9"}));
}

TEST(RowCellsTest, StringsDrawnFromTheirOwnOrigin) {
  RowCells row = RowCells::ofString("ab\tc", WrapLayout(1, 8));
  EXPECT_EQ(summary(row).back(), (Summary{3, 8, 1, U"c"}));
  EXPECT_TRUE(RowCells::ofString("", kTabs4).cells.empty());
}

TEST(WrapLayoutCharacterStartTest, FindsTheCharacterCoveringAColumn) {
  std::string line =
      "ab\t\xE4\xB8\xAD"
      "c";  // a b tab(2-3) wide(4-5) c(6)
  struct Case {
    int64_t column;
    WrapLayout::Position expected;
  };
  for (Case c : {Case{-2, {0, 0}},
                 {0, {0, 0}},
                 {1, {1, 1}},
                 {2, {2, 2}},
                 {3, {2, 2}},
                 {4, {3, 4}},
                 {5, {3, 4}},
                 {6, {6, 6}},
                 {7, {7, 7}},
                 {40, {7, 7}}}) {
    EXPECT_EQ(kTabs4.characterStart(c.column, byteSpan(line)), c.expected) << "column " << c.column;
  }
  // Long plain runs go eight bytes at a time and stop at the column.
  std::string plain(100000, 'x');
  EXPECT_EQ(kTabs4.characterStart(77777, byteSpan(plain)), (WrapLayout::Position{77777, 77777}));
}

TEST(RowCellsTest, APlainPrefixIsNotWalked) {
  // Known plain, the prefix gives the same cells as when walked; past the prefix too.
  LongLine line{std::string(300, 'p') + "\xC3\xA9" + std::string(100, 'q'), 300, {}};
  for (auto [from, to] : {std::pair{0, 5}, {120, 130}, {298, 304}, {350, 360}}) {
    std::span<const uint8_t> prefix = byteSpan(line.text).first(300);
    auto reader = [&](ByteRange range) {
      std::string_view part = std::string_view(line.text).substr(size_t(range.lower), size_t(range.count()));
      return Bytes(part.begin(), part.end());
    };
    RowCells walked = RowCells::build(prefix, int64_t(line.text.size()), kTabs4, from, to, reader);
    RowCells known = RowCells::build(prefix, int64_t(line.text.size()), kTabs4, from, to, reader, true);
    EXPECT_EQ(summary(known), summary(walked)) << from;
    EXPECT_EQ(known.column(from + 2), walked.column(from + 2)) << from;
  }
  bool plain = false;
  EXPECT_EQ(kTabs4.displayColumnsBound(byteSpan(std::string(70, 'x')), &plain), 70);
  EXPECT_TRUE(plain);
  kTabs4.displayColumnsBound(byteSpan(std::string(70, 'x') + "\t"), &plain);
  EXPECT_FALSE(plain);
}
