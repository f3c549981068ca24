/*
 * Checks how raw line bytes become scalars, cells and wrapped rows, and how columns map back to
 * byte offsets. Everything rests on decode, which takes one scalar at a time and turns each bad
 * byte into its own U+FFFD; widths are summed over those scalars, and rows break where the sum
 * would pass the column limit. Tab widths depend on the column they start from, counted from the
 * line's start for whole-line columns and from the row's start for wrapping. Tables pin down
 * single rules, and the random test at the end compares the layout with a slow scalar-by-scalar
 * model of the same rules.
 */
#include "Rendering/WrapLayout.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarn;

namespace {

// The span does not own its bytes, so the string must outlive it. A temporary argument lasts only
// to the end of the full expression, which is enough for a direct call but not for a stored span.
std::span<const uint8_t> bytesOf(const std::string& text) { return byteSpan(text); }

const std::string kCJK = "\xE4\xB8\x80";        // U+4E00, 2 cells
const std::string kAcute = "\xCC\x81";          // U+0301, combining
const std::string kZeroSpace = "\xE2\x80\x8B";  // U+200B
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, 2 cells
// Two scalars, U+1F1EB and U+1F1F7. Both lie below the two-cell range that starts at U+1F300, so
// each takes one cell and a row may break between them.
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";

}  // namespace

TEST(WrapLayoutTest, DecodesByBitPatternsOneBadByteAtATime) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<char32_t, int64_t>> scalars;
  };
  const Case cases[] = {
      {"a", {{'a', 1}}},
      {"\xC3\x28", {{0xFFFD, 1}, {'(', 1}}},  // not the maximal-subpart repair: the "(" survives
      {"\x80", {{0xFFFD, 1}}},
      {"\xE2\x82", {{0xFFFD, 1}, {0xFFFD, 1}}},  // cut by the end of the slice
      {"\xE2\x82\xAC", {{0x20AC, 3}}},
      {"\xF0\x9F\x98\x80", {{0x1F600, 4}}},
      {"\xF8\x88\x80\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
      // Only the patterns are checked: overlong forms and surrogates decode as they are.
      {"\xC0\x80", {{0, 2}}},
      {"\xED\xA0\x80", {{0xD800, 3}}},
      {"\xF7\xBF\xBF\xBF", {{0x1FFFFF, 4}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<char32_t, int64_t>> decoded;
    // Each decode must consume at least one byte, or this walk would never end.
    for (size_t at = 0; at < c.bytes.size();) {
      WrapLayout::Scalar scalar = WrapLayout::decode(bytesOf(c.bytes), at);
      decoded.push_back({scalar.value, scalar.length});
      at += size_t(scalar.length);
    }
    EXPECT_EQ(decoded, c.scalars) << testing::PrintToString(c.bytes);
  }
}

TEST(WrapLayoutTest, WidthsFollowTheRangesExactly) {
  WrapLayout layout(80, 4);
  struct Range {
    char32_t first, last;
    int64_t width;
  };
  const Range ranges[] = {
      {0x0300, 0x036F, 0},   {0x0591, 0x05BD, 0}, {0x05BF, 0x05BF, 0}, {0x05C1, 0x05C2, 0}, {0x05C4, 0x05C5, 0},
      {0x05C7, 0x05C7, 0},   {0x064B, 0x065F, 0}, {0x0670, 0x0670, 0}, {0x1DC0, 0x1DFF, 0}, {0x200B, 0x200F, 0},
      {0x202A, 0x202E, 0},   {0x2060, 0x2064, 0}, {0xFE20, 0xFE2F, 0}, {0xFEFF, 0xFEFF, 0}, {0xE0100, 0xE01EF, 0},
      {0x1100, 0x115F, 2},   {0x2E80, 0x303E, 2}, {0x3041, 0x4DBF, 2}, {0x4E00, 0xA4CF, 2}, {0xAC00, 0xD7A3, 2},
      {0xF900, 0xFAFF, 2},   {0xFE30, 0xFE4F, 2}, {0xFF00, 0xFF60, 2}, {0xFFE0, 0xFFE6, 2}, {0x1F300, 0x1FAFF, 2},
      {0x20000, 0x3FFFD, 2},
  };
  // Looks a scalar up in the table; no value means the default of one cell.
  auto special = [&](char32_t scalar) -> std::optional<int64_t> {
    for (const Range& r : ranges) {
      if (scalar >= r.first && scalar <= r.last) return r.width;
    }
    return std::nullopt;
  };
  for (const Range& r : ranges) {
    // Both ends and their outer neighbours are tried, to catch a bound that is off by one. The
    // neighbours need the lookup too, since one may belong to another range: U+FE2F is zero wide
    // and the next scalar, U+FE30, is two.
    for (char32_t scalar : {char32_t(r.first - 1), r.first, r.last, char32_t(r.last + 1)}) {
      EXPECT_EQ(layout.width(scalar, 0), special(scalar).value_or(1)) << std::hex << uint32_t(scalar);
    }
  }
  // Everything else is one cell: controls, DEL, C1 controls, U+FFFD and values past U+3FFFD.
  for (char32_t scalar : {char32_t(0), char32_t(0x1F), char32_t(0x7F), char32_t(0x85), char32_t(0xFFFD),
                          char32_t(0x3FFFE), char32_t(0x10FFFF), char32_t(0x1FFFFF)}) {
    EXPECT_EQ(layout.width(scalar, 0), 1) << std::hex << uint32_t(scalar);
  }
  // A tab reaches the next stop from its column.
  for (auto [column, width] : {std::pair{0, 4}, {1, 3}, {3, 1}, {4, 4}, {6, 2}}) {
    // The width is what is left to the next multiple of 4: from column 6 it is 8 - 6 = 2.
    EXPECT_EQ(layout.width('\t', column), width) << column;
  }
}

TEST(WrapLayoutTest, ColumnsOfLinesAndOffsets) {
  WrapLayout layout(80, 4);
  struct Case {
    std::string line;
    int64_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"a\tb", 5},
      {"\xC3\x28", 2},
      {"\x80", 1},
      {"ab\xE2\x82", 4},  // a cut sequence at the end: one column per byte
      {"e" + kAcute, 1},
      {kCJK + kEmoji, 4},
      {kZeroSpace + "\xEF\xBB\xBF", 0},
      {"\xEF\xBF\xBD", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(layout.displayColumns(bytesOf(c.line)), c.columns) << c.line;

  std::string line = "a" + kCJK + "b";
  // The bytes are "a" at 0, the wide character at 1 to 3 and "b" at 4. Offsets outside the line
  // are clamped to its ends.
  const std::pair<int64_t, int64_t> throughByte[] = {{-3, 0}, {0, 0}, {1, 1}, {2, 3}, {4, 3}, {5, 4}, {99, 4}};
  for (auto [offset, column] : throughByte) {
    EXPECT_EQ(layout.displayColumn(offset, bytesOf(line)), column) << offset;  // a cut character counts whole
  }
}

TEST(WrapLayoutTest, ByteOffsetAtAColumnRoundsForwardFromTheMiddle) {
  WrapLayout layout(80, 4);
  struct Case {
    std::string line;
    int64_t column, offset;
  };
  // A column inside a character goes to the nearer edge, and the exact middle goes forward. The
  // tab covers columns 0 to 4, so column 1 falls back to byte 0 while column 2 moves on to byte 1.
  const Case cases[] = {
      {"a" + kCJK + "b", 2, 4},  // the middle of the wide character
      {"a" + kCJK + "b", 1, 1},
      {"a" + kCJK + "b", 3, 4},
      {"a" + kCJK + "b", 4, 5},
      {"a" + kCJK + "b", 99, 5},
      {"a" + kCJK + "b", 0, 0},
      {"a" + kCJK + "b", -5, 0},
      {"\tx", 1, 0},  // a quarter into the tab
      {"\tx", 2, 1},  // its middle
      {"\tx", 4, 1},
      {"a" + kAcute + "b", 1, 1},  // the mark after the target column is left to grapheme snapping
      {"\xC3\x28z", 1, 1},
      {"\xC3\x28z", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout.byteOffset(c.column, bytesOf(c.line)), c.offset) << c.line << " @" << c.column;
  }
}

TEST(WrapLayoutTest, RowStartsWrapByCharacter) {
  struct Case {
    std::string name;
    int64_t columns, tabWidth;
    std::string line;
    std::vector<int64_t> starts;
  };
  // A row breaks before a character that would pass the limit, unless the row is still at column
  // 0; otherwise a wide character in a one-column layout would never be placed. That character
  // leaves its row at column 2 of 1, so even a zero-width mark after it breaks. After a letter the
  // row is exactly full, 1 + 0 is not over 1, and the mark stays.
  const Case cases[] = {
      {"empty", 10, 4, "", {0}},
      {"twelve letters", 10, 4, "abcdefghijkl", {0, 10}},
      {"exactly full", 10, 4, "abcdefghij", {0}},
      {"wide character moves whole", 10, 4, "abcdefghi" + kCJK + "x", {0, 9}},
      {"one column, letters", 1, 4, "abc", {0, 1, 2}},
      {"one column, wide overflows", 1, 4, kCJK + kCJK, {0, 3}},
      {"one column, mark stays after a letter", 1, 4, "a" + kAcute + "b", {0, 3}},
      {"one column, mark after a wide one", 1, 4, kCJK + kAcute, {0, 3}},
      {"mark at a row start never breaks", 2, 4, "ab" + kAcute + "c", {0, 4}},
      {"zero-width space at a row start", 2, 4, "ab" + kZeroSpace + "c", {0, 5}},
      {"tab at column 1 is 3 wide", 4, 4, "a\tb", {0, 2}},
      {"tab starting a row is a full stop", 5, 4, "abcd\tx", {0, 4}},
      {"invalid bytes one cell each", 2, 4, "\xC3\x28\x80", {0, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapLayout(c.columns, c.tabWidth).rowStarts(bytesOf(c.line)), c.starts) << c.name;
  }
}

TEST(WrapLayoutTest, GiantSlicesAreOneRow) {
  WrapLayout layout(10, 4);
  std::string atThreshold(65536, 'a');
  // 65536 / 10 rounds up to 6554 rows. One more byte passes the threshold and the slice is no
  // longer wrapped.
  EXPECT_EQ(layout.rowStarts(bytesOf(atThreshold)).size(), 6554u);
  std::string beyond(65537, 'a');
  EXPECT_EQ(layout.rowStarts(bytesOf(beyond)), std::vector<int64_t>{0});
  // A giant slice is one row for the row arithmetic too.
  EXPECT_EQ(layout.byteOffset(3, 0, bytesOf(beyond)), 0);
  // Column 20 is past the 10 columns of the layout, yet it is not cut at a row's end, because the
  // single row runs to the end of the slice.
  EXPECT_EQ(layout.byteOffset(0, 20, bytesOf(beyond)), 20);
}

TEST(WrapLayoutTest, ByteOffsetForAVisualRowAndColumn) {
  std::string letters = "abcdefghijkl";
  struct Case {
    std::string line;
    int64_t row, column, offset;
    int64_t columns = 10;
  };
  // Unlike the lookup by column alone, this one does not round to the nearer edge: any character
  // that starts before the column is passed. Column 1 inside the tab that opens row 1 therefore
  // gives byte 5, the one after the tab.
  const Case cases[] = {
      {letters, 0, 0, 0},      {letters, 1, 0, 10},
      {letters, 1, 1, 11},     {letters, 5, 0, 10},          // rows beyond the last land on it
      {letters, -1, 3, 3},     {letters, 0, 99, 10},         // past a row's end: the next row's start
      {letters, 1, 99, 12},    {"a" + kCJK + "b", 0, 2, 4},  // a character starting before the column is included
      {"abcd\tx", 1, 1, 5, 5},                               // tab stops restart on the row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapLayout(c.columns, 4).byteOffset(c.row, c.column, bytesOf(c.line)), c.offset)
        << c.line << " " << c.row << ":" << c.column;
  }
}

TEST(WrapLayoutTest, LayoutOfATextArea) {
  struct Case {
    double width, charWidth;
    int64_t tabWidth;
    WrapLayout expected;
  };
  // The padding takes one cell width, and the rest is rounded down: 92 / 8 = 11.5 gives 11
  // columns. Sizes that leave no usable column count give 1.
  const Case cases[] = {
      {100, 8, 4, WrapLayout(11, 4)},  // (100 - 8) / 8 cells after the padding
      {8, 8, 4, WrapLayout(1, 4)},     // no room at all
      {100, 0, 4, WrapLayout(1, 4)},   // no cell width
      {100, 8, 0, WrapLayout(11, 1)},  // tab width 0 counts as 1
      {-50, 8, -3, WrapLayout(1, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapLayout::forTextArea(c.width, c.charWidth, c.tabWidth), c.expected) << c.width << " " << c.charWidth;
  }
  EXPECT_EQ(WrapLayout(0, 0).columnsPerScreen, 1);
  EXPECT_EQ(WrapLayout(0, 0).tabWidth, 1);
}

TEST(WrapLayoutTest, DisplayTextHasOneCharacterPerScalar) {
  // Four scalars in, four characters out: the cut sequence at the end gives one replacement for
  // each of its two bytes.
  EXPECT_EQ(WrapLayout::displayText(bytesOf("\xC3\x28\xE2\x82")), "\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(WrapLayout::displayText(bytesOf("a\t" + kCJK)), "a\t" + kCJK);
  // Values UTF-8 cannot carry come out as U+FFFD.
  EXPECT_EQ(WrapLayout::displayText(bytesOf("\xED\xA0\x80\xF7\xBF\xBF\xBF")), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WrapLayoutTest, RandomLinesKeepTheArithmeticConsistent) {
  // Broken pieces are mixed in on purpose, and neighbours can join into a valid sequence: "\xC3"
  // followed by "\x80" decodes as the single scalar U+00C0.
  const std::vector<std::string> pieces = {"a",        "Z",    " ",        "\t",      kCJK,  "\xEA\xB0\x80",
                                           "\xC3\xA9", kAcute, kZeroSpace, kEmoji,    kFlag, "\x80",
                                           "\xFF",     "\xC3", "\xE2\x82", "\xF0\x9F"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string line;
    int length = int(random() % 60);
    for (int i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
    WrapLayout layout(1 + int64_t(random() % 12), 1 + int64_t(random() % 8));
    std::span<const uint8_t> bytes = bytesOf(line);
    SCOPED_TRACE(testing::PrintToString(line) + " columns " + std::to_string(layout.columnsPerScreen) + " tab " +
                 std::to_string(layout.tabWidth));

    // Taken from decode rather than from the pieces, since joined pieces can shift the boundaries.
    // The list ascends, which the binary search below relies on.
    std::vector<int64_t> boundaries{0};
    for (size_t at = 0; at < bytes.size();) {
      at += size_t(WrapLayout::decode(bytes, at).length);
      boundaries.push_back(int64_t(at));
    }
    auto isBoundary = [&](int64_t offset) { return std::binary_search(boundaries.begin(), boundaries.end(), offset); };

    // Character by character, as the rules read: the layout's runs of plain bytes must agree.
    std::vector<int64_t> expectedStarts{0};
    // Two running columns are needed because a tab is measured from the line's start in one and
    // from the row's start in the other.
    int64_t lineColumns = 0, rowColumn = 0;
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
      char32_t value = WrapLayout::decode(bytes, size_t(boundaries[i])).value;
      lineColumns += layout.width(value, lineColumns);
      int64_t w = layout.width(value, rowColumn);
      if (rowColumn > 0 && rowColumn + w > layout.columnsPerScreen) {
        expectedStarts.push_back(boundaries[i]);
        rowColumn = 0;
        // Measured again because a tab changes width when it moves: with 6 columns and tab width
        // 4, a tab at column 5 is 3 wide and would reach 8, but at the start of the next row it is
        // 4 wide.
        w = layout.width(value, 0);
      }
      rowColumn += w;
    }
    EXPECT_EQ(layout.displayColumns(bytes), lineColumns);
    std::vector<int64_t> starts = layout.rowStarts(bytes);
    EXPECT_EQ(starts, expectedStarts);
    ASSERT_EQ(starts.front(), 0);
    for (size_t r = 0; r < starts.size(); ++r) {
      EXPECT_TRUE(isBoundary(starts[r]));
      if (r > 0) {
        // Strictly rising starts mean that no row is empty.
        EXPECT_LT(starts[r - 1], starts[r]);
      }
      EXPECT_EQ(layout.byteOffset(int64_t(r), 0, bytes), starts[r]);
      // Columns within the row, character by character.
      int64_t end = r + 1 < starts.size() ? starts[r + 1] : int64_t(line.size());
      // Goes past the row's width to cover columns beyond its last character, which land on the
      // row's end.
      for (int64_t target = 0; target <= layout.columnsPerScreen + 2; ++target) {
        int64_t expected = end, column = 0;
        for (int64_t at = starts[r]; at < end;) {
          // Tested before the character is added, so a zero-width mark that follows the target
          // column is left out.
          if (column >= target) {
            expected = at;
            break;
          }
          WrapLayout::Scalar scalar = WrapLayout::decode(bytes, size_t(at));
          column += layout.width(scalar.value, column);
          at += scalar.length;
        }
        EXPECT_EQ(layout.byteOffset(int64_t(r), target, bytes), expected) << "row " << r << " column " << target;
      }
    }

    int64_t previous = 0;
    // Every byte offset is tried, including those inside a character; the column may stand still
    // but must not go back.
    for (int64_t offset = 0; offset <= int64_t(line.size()); ++offset) {
      int64_t column = layout.displayColumn(offset, bytes);
      EXPECT_GE(column, previous);
      previous = column;
    }
    EXPECT_EQ(previous, layout.displayColumns(bytes));
    // The bound may be too high but never too low.
    EXPECT_GE(layout.displayColumnsBound(bytes), layout.displayColumns(bytes));

    int64_t lastOffset = 0;
    // Runs past the full width because trailing zero-width marks are still left out at exactly
    // that column; only a column beyond it reaches the line's end.
    for (int64_t target = 0; target <= previous + 2; ++target) {
      int64_t expected = int64_t(line.size()), column = 0;
      for (size_t i = 0; target >= 1 && i + 1 < boundaries.size(); ++i) {
        if (column >= target) {
          expected = boundaries[i];
          break;
        }
        int64_t w = layout.width(WrapLayout::decode(bytes, size_t(boundaries[i])).value, column);
        if (column + w > target) {
          // The target lies strictly inside this character here. Less than halfway in goes back to
          // its start, otherwise on to its end: for a two-cell character one cell in, 2 > 2 is
          // false, so it goes forward.
          expected = w > 2 * (target - column) ? boundaries[i] : boundaries[i + 1];
          break;
        }
        column += w;
      }
      if (target < 1) expected = 0;
      int64_t offset = layout.byteOffset(target, bytes);
      EXPECT_EQ(offset, expected) << "column " << target;
      EXPECT_GE(offset, lastOffset);
      lastOffset = offset;
    }
    EXPECT_EQ(lastOffset, int64_t(line.size()));
  }
}
