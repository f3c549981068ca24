#include "Scrollback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::terminal {
namespace {

std::vector<VTermScreenCell> cellsOf(const std::u32string& text, int columns) {
  std::vector<VTermScreenCell> cells(size_t(columns), blankCell());
  for (size_t i = 0; i < text.size() && i < cells.size(); ++i) cells[i].chars[0] = text[i];
  return cells;
}

TEST(ScrollbackTest, KeepsTheNewestLinesUpToItsCapacity) {
  Scrollback scrollback(3);
  for (std::u32string line : {U"one", U"two", U"three", U"four"}) scrollback.push(cellsOf(line, 10).data(), 10);
  ASSERT_EQ(scrollback.size(), 3u);
  EXPECT_EQ(rowText(scrollback.line(0, 10)), "two");
  EXPECT_EQ(rowText(scrollback.line(2, 10)), "four");
  // Trailing blanks are not kept, and a line comes back padded to the width asked for.
  EXPECT_EQ(scrollback.width(2), 4);
  EXPECT_EQ(scrollback.line(2, 10).size(), 10u);

  std::vector<VTermScreenCell> popped(6);
  ASSERT_TRUE(scrollback.pop(popped.data(), 6));
  EXPECT_EQ(rowText(popped), "four");
  EXPECT_EQ(popped[5].chars[0], 0u);
  EXPECT_EQ(scrollback.size(), 2u);
}

TEST(ScrollbackTest, KeepsColoursWideCharactersAndCombiningMarks) {
  std::vector<VTermScreenCell> cells = cellsOf(U"a", 8);
  vterm_color_indexed(&cells[0].bg, 196);
  cells[0].attrs.bold = 1;
  // A wide character takes two cells; the second holds no character of its own.
  cells[1].chars[0] = U'\u6F22';
  cells[1].width = 2;
  cells[2].chars[0] = uint32_t(-1);
  // e followed by a combining acute accent in one cell.
  cells[3].chars[0] = U'e';
  cells[3].chars[1] = U'\u0301';
  // A coloured blank at the end is part of the line.
  vterm_color_indexed(&cells[5].bg, 21);

  Scrollback scrollback;
  scrollback.push(cells.data(), 8);
  EXPECT_EQ(scrollback.width(0), 6);
  std::vector<VTermScreenCell> back = scrollback.line(0, 8);
  EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&back[0].bg));
  EXPECT_EQ(back[0].bg.indexed.idx, 196);
  EXPECT_TRUE(back[0].attrs.bold);
  EXPECT_EQ(back[3].chars[1], U'\u0301');
  EXPECT_EQ(back[5].bg.indexed.idx, 21);
  EXPECT_EQ(rowText(back),
            "a\xE6\xBC\xA2"
            "e\xCC\x81");
}

}  // namespace
}  // namespace quarn::terminal
