#include "Rendering/NoWrapRowLayout.h"

#include <gtest/gtest.h>

#include "Rendering/EditorGeometry.h"
#include "Rendering/WrapLayout.h"
#include "support/ControlledProgressiveSource.h"
#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::ControlledProgressiveSource;
using quarn::test::openIndexed;

namespace {

// Lines "line 0" .. "line N-1", each ended by a line feed.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

NoWrapRowLayout::Inputs frame(const TextBuffer& buffer, double top = 0, double height = 100) {
  NoWrapRowLayout::Inputs inputs;
  inputs.width = 400;
  inputs.height = height;
  inputs.topPosition = top;
  inputs.lineCount = buffer.displayLineCount();
  inputs.lineHeight = 10;
  inputs.charWidth = 8;
  inputs.tabWidth = 4;
  return inputs;
}

}  // namespace

TEST(NoWrapRowLayoutTest, GutterGrowsWithTheLineCount) {
  const std::pair<int64_t, int64_t> digits[] = {{0, 3}, {5, 3}, {999, 3}, {1000, 4}, {123456, 6}, {-4, 3}};
  for (auto [lines, count] : digits) EXPECT_EQ(EditorGeometry::gutterDigits(lines), count) << lines;
  EXPECT_EQ(EditorGeometry::gutterWidth(1000, 8), 44);

  NoWrapRowLayout::Inputs inputs;
  inputs.width = 244;
  inputs.lineCount = 1000;
  inputs.charWidth = 8;
  inputs.lineHeight = 10;
  inputs.xOffset = 28;
  NoWrapRowLayout layout = NoWrapRowLayout::makeLayout(inputs);
  EXPECT_EQ(layout.metrics.gutterWidth, 44);
  EXPECT_EQ(layout.metrics.textAreaWidth, 200);
  EXPECT_EQ(layout.metrics.startColumn, 3);  // scrolled 3.5 cells
  EXPECT_EQ(layout.metrics.visibleColumns, 27);
  EXPECT_EQ(layout.x(3), 44 + 8 + 24 - 28);

  inputs.width = 20;  // narrower than the gutter
  EXPECT_LT(NoWrapRowLayout::makeLayout(inputs).metrics.visibleColumns, 0);
}

TEST(NoWrapRowLayoutTest, PlansTheRowsInView) {
  auto buffer = openIndexed(numberedLines(50));
  NoWrapRowLayout layout = NoWrapRowLayout::makeLayout(frame(*buffer, 4.25));
  EXPECT_EQ(layout.anchor.firstRow, 4);
  EXPECT_EQ(layout.anchor.fraction, 0.25);
  NoWrapRowLayout::Plan plan = layout.makePlan(*buffer, nullptr);
  ASSERT_EQ(plan.slots.size(), 12u);
  EXPECT_EQ(plan.lines.front(), 4);
  EXPECT_EQ(plan.lines.back(), 15);
  EXPECT_EQ(plan.slots[0].y, -2.5);
  EXPECT_EQ(plan.slots[1].y, 7.5);
  EXPECT_EQ(plan.slots[0].text, "line 4");
  EXPECT_EQ(plan.slots[0].measure.length(), 6);
  EXPECT_EQ(plan.widestChars, 7);  // "line 10"
  EXPECT_FALSE(plan.hasPendingRows);

  // Near the end the plan stops at the last line; past it there are no rows.
  EXPECT_EQ(NoWrapRowLayout::makeLayout(frame(*buffer, 45)).makePlan(*buffer, nullptr).lines.size(), 6u);
  EXPECT_TRUE(NoWrapRowLayout::makeLayout(frame(*buffer, 51)).makePlan(*buffer, nullptr).slots.empty());
  // A position above the document is the top.
  NoWrapRowLayout above = NoWrapRowLayout::makeLayout(frame(*buffer, -3.5));
  EXPECT_EQ(above.anchor.firstRow, 0);
  EXPECT_EQ(above.anchor.fraction, 0);
  // No row height, no rows.
  NoWrapRowLayout::Inputs flat = frame(*buffer);
  flat.lineHeight = 0;
  EXPECT_TRUE(NoWrapRowLayout::makeLayout(flat).makePlan(*buffer, nullptr).slots.empty());
}

TEST(NoWrapRowLayoutTest, RowsMapThroughTheFoldMap) {
  auto buffer = openIndexed(numberedLines(14));  // 15 display lines with the empty last one
  NoWrapRowLayout::Inputs inputs = frame(*buffer);
  inputs.foldMap = FoldMap(buffer->displayLineCount(), std::vector<Fold>{{2, 9}});
  NoWrapRowLayout layout = NoWrapRowLayout::makeLayout(inputs);
  NoWrapRowLayout::Plan plan = layout.makePlan(*buffer, nullptr);
  EXPECT_EQ(plan.lines, (std::vector<int64_t>{0, 1, 2, 10, 11, 12, 13, 14}));
  EXPECT_EQ(plan.slots[3].text, "line 10");
  EXPECT_EQ(layout.logicalLine(35), 10);

  // A stale map that is longer than the document never maps past its last line.
  inputs.foldMap = FoldMap(40, std::vector<Fold>{{2, 9}});
  plan = NoWrapRowLayout::makeLayout(inputs).makePlan(*buffer, nullptr);
  EXPECT_EQ(plan.lines.back(), 14);
}

TEST(NoWrapRowLayoutTest, LineAtAPoint) {
  auto buffer = openIndexed(numberedLines(50));
  NoWrapRowLayout layout = NoWrapRowLayout::makeLayout(frame(*buffer, 4.25));
  struct Case {
    double y;
    std::optional<int64_t> line;
  };
  const Case cases[] = {
      {-2.5, 4},
      {7.4, 4},
      {7.5, 5},
      {-8, 4},  // within a row above the top: the row index truncates toward zero
      {-13, std::nullopt},
      {100000, 10004},  // not clamped to the document
  };
  for (const Case& c : cases) EXPECT_EQ(layout.logicalLine(c.y), c.line) << c.y;
}

TEST(NoWrapRowLayoutTest, PendingRowsAreThoseSharingAByteWithPendingRanges) {
  auto buffer = openIndexed("aaaa\nbbbb\ncccc\ndddd\n");  // lines start at 0, 5, 10, 15
  ControlledProgressiveSource source;
  NoWrapRowLayout layout = NoWrapRowLayout::makeLayout(frame(*buffer));

  source.pending = {{10, 11}};  // touches line 1 only at its end, overlaps line 2 by one byte
  NoWrapRowLayout::Plan plan = layout.makePlan(*buffer, &source);
  std::vector<bool> pending;
  for (const auto& slot : plan.slots) pending.push_back(slot.pending);
  EXPECT_EQ(pending, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_TRUE(plan.hasPendingRows);
  EXPECT_EQ(plan.slots[2].text, "");
  EXPECT_TRUE(plan.slots[2].measure.bytes().empty());
  EXPECT_EQ(plan.viewport.pending, (std::vector<ByteRange>{{10, 11}}));
  EXPECT_EQ(source.warmed, (std::vector<ByteRange>{{0, 20}}));  // the whole visible span

  // widestChars counts only loaded rows.
  source.pending = {{5, 20}};
  plan = layout.makePlan(*buffer, &source);
  EXPECT_EQ(plan.widestChars, 4);
  source.pending = {};
  source.warmed.clear();
  plan = layout.makePlan(*buffer, &source);
  EXPECT_FALSE(plan.hasPendingRows);
  EXPECT_TRUE(source.warmed.empty());
}

TEST(NoWrapRowLayoutTest, WidestCountsDisplayColumnsOfRawBytes) {
  struct Case {
    std::string line;
    int64_t columns;
  };
  const Case cases[] = {
      {"\t\tx", 9},
      {"\xE4\xB8\x80\xE4\xBA\x8C", 4},  // two wide characters
      {"\xC3\x28z", 3},                 // an invalid byte is one cell, as drawn
      {"e\xCC\x81", 1},
  };
  for (const Case& c : cases) {
    auto buffer = openIndexed(c.line + "\n");
    NoWrapRowLayout::Plan plan = NoWrapRowLayout::makeLayout(frame(*buffer)).makePlan(*buffer, nullptr);
    EXPECT_EQ(plan.widestChars, c.columns) << c.line;
    EXPECT_EQ(plan.slots[0].measure.bytes(), Bytes(c.line.begin(), c.line.end()));
  }

  // A row longer than its window is counted by the cheap bound: never narrower.
  std::string tabs;
  for (int i = 0; i < 5000; ++i) tabs += "ab\t\xE4\xB8\x80";
  auto buffer = openIndexed(tabs + "\n");
  NoWrapRowLayout::Plan plan = NoWrapRowLayout::makeLayout(frame(*buffer)).makePlan(*buffer, nullptr);
  int64_t exact = WrapLayout(1, 4).displayColumns(byteSpan(tabs));
  EXPECT_GE(plan.widestChars, exact);
  EXPECT_LE(plan.widestChars, exact + 5000 * 2);
}

TEST(NoWrapRowLayoutTest, QueryWindowsCoverTheVisibleColumnsOfLongLines) {
  std::string longLine(20000, 'x');
  auto buffer = openIndexed("short\n" + longLine + "\n");
  NoWrapRowLayout::Inputs inputs = frame(*buffer);
  inputs.xOffset = 8 * 10000;
  NoWrapRowLayout layout = NoWrapRowLayout::makeLayout(inputs);
  NoWrapRowLayout::Plan plan = layout.makePlan(*buffer, nullptr);
  ASSERT_EQ(plan.lines, (std::vector<int64_t>{0, 1, 2}));
  ASSERT_EQ(layout.metrics.startColumn, 10000);
  // A short line comes whole with its line feed, the long one as 8,192 bytes from a quarter window
  // before the first visible column, and the empty last line yields nothing.
  int64_t lower = 6 + 10000 - 2048;
  EXPECT_EQ(layout.queryWindows(plan, *buffer), (std::vector<ByteRange>{{0, 6}, {lower, lower + 8192}}));
  // The long row records its whole length.
  EXPECT_EQ(plan.slots[1].measure.length(), 20000);
}
