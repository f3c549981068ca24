// Both row plans over a real document on disk, with bytes still arriving for part of it.
#include <gtest/gtest.h>

#include "Rendering/NoWrapRowLayout.h"
#include "Rendering/WrapAnchor.h"
#include "Rendering/WrappedRowLayout.h"
#include "Storage/LocalFileProvider.h"
#include "support/ControlledProgressiveSource.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

const std::string kCJK = "\xE4\xB8\x80";

class RowPlansOverFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    longLine.clear();
    for (int i = 0; i < 10; ++i) longLine += kCJK;
    longLine += std::string(300000 - longLine.size(), 'x');
    std::string content =
        "plain text\n"
        "bad \xC3\x28 byte\tend\n" +
        longLine + "\n" + "tail \xE2\x82\r\n";
    for (int i = 4; i < 30; ++i) content += "line " + std::to_string(i) + "\n";
    writeFile(dir / "document.txt", content);
    buffer = openIndexed(std::make_shared<LocalFileProvider>(dir / "document.txt"));
    ASSERT_TRUE(buffer);
  }

  NoWrapRowLayout unwrapped(double top, double xOffset = 0) const {
    NoWrapRowLayout::Inputs inputs;
    inputs.width = 36 + 400;
    inputs.height = 100;
    inputs.topPosition = top;
    inputs.xOffset = xOffset;
    inputs.lineCount = buffer->displayLineCount();
    inputs.lineHeight = 10;
    inputs.charWidth = 8;
    inputs.tabWidth = 4;
    return NoWrapRowLayout::makeLayout(inputs);
  }

  WrappedRowLayout wrapped(WrapAnchor anchor) const {
    WrappedRowLayout::Inputs inputs;
    inputs.width = 36 + 8 + 80;  // 10 columns
    inputs.height = 100;
    inputs.anchor = anchor;
    inputs.lineCount = buffer->displayLineCount();
    inputs.lineHeight = 10;
    inputs.charWidth = 8;
    inputs.tabWidth = 4;
    return WrappedRowLayout::makeLayout(inputs);
  }

  TempDir dir;
  std::string longLine;
  std::shared_ptr<PieceTableBuffer> buffer;
  ControlledProgressiveSource source;
};

}  // namespace

TEST_F(RowPlansOverFileTest, UnwrappedRowsMeasureRawBytes) {
  int64_t line6 = buffer->byteOffset(6);
  source.pending = {{line6 + 2, line6 + 3}};
  NoWrapRowLayout layout = unwrapped(0);
  NoWrapRowLayout::Plan plan = layout.makePlan(*buffer, &source);
  ASSERT_EQ(plan.slots.size(), 12u);

  // The invalid byte keeps its place: offset 7 of the measured bytes is the document's "b", at
  // column 7 ("bad ", one replacement cell, "(", " ").
  const NoWrapRowLayout::RowSlot& bad = plan.slots[1];
  EXPECT_EQ(bad.measure.bytes(), toBytes("bad \xC3\x28 byte\tend"));
  EXPECT_EQ(buffer->bytes({buffer->byteOffset(1) + 7, buffer->byteOffset(1) + 8}), toBytes("b"));
  EXPECT_EQ(WrapLayout(1, 4).displayColumn(7, bad.measure.bytes()), 7);
  EXPECT_EQ(bad.text, "bad \xEF\xBF\xBD( byte\tend");

  // The long line is measured up to the text limit and counted to its end.
  const NoWrapRowLayout::RowSlot& cut = plan.slots[2];
  EXPECT_EQ(cut.measure.measured(), TextBuffer::kMaxLineTextBytes);
  EXPECT_EQ(cut.measure.length(), 300000);
  EXPECT_EQ(plan.widestChars, 20 + 300000 - 30);

  // The carriage return is not text; the cut sequence is two cells.
  EXPECT_EQ(plan.slots[3].measure.bytes(), toBytes("tail \xE2\x82"));
  EXPECT_EQ(WrapLayout(1, 4).displayColumns(plan.slots[3].measure.bytes()), 7);

  // Line 6 is loading; the whole visible span is warmed.
  for (const auto& slot : plan.slots) EXPECT_EQ(slot.pending, slot.line == 6) << slot.line;
  EXPECT_TRUE(plan.hasPendingRows);
  EXPECT_EQ(source.warmed, (std::vector<ByteRange>{{0, buffer->displayByteRange(11).upper}}));

  // Query windows: the long line gives a window around the visible columns, split around nothing
  // pending; line 6's window leaves its pending byte out.
  std::vector<ByteRange> windows = layout.queryWindows(plan, *buffer);
  ASSERT_EQ(windows.size(), 12u);
  EXPECT_EQ(windows[2], (ByteRange{buffer->byteOffset(2), buffer->byteOffset(2) + 8192}));
  EXPECT_EQ(plan.viewport.residentSubranges(windows[6]),
            (std::vector<ByteRange>{{line6, line6 + 2}, {line6 + 3, buffer->displayByteRange(6).upper}}));

  // Once the bytes are here the next frame loads every row.
  source.pending.clear();
  plan = layout.makePlan(*buffer, &source);
  EXPECT_FALSE(plan.hasPendingRows);
  EXPECT_EQ(plan.slots[6].text, "line 6");
}

TEST_F(RowPlansOverFileTest, WrappedRowsAreReachableByScrolling) {
  WrapRowCounter counter(*buffer, wrapped({}).metrics.layout);
  EXPECT_EQ(counter.rowCount(1), 2);  // 15 cells at 10 columns, as drawn
  EXPECT_EQ(counter.rowCount(2), 1);  // giant

  WrappedRowLayout::Plan plan = wrapped({1, 0, 0}).makePlan(*buffer, {});
  ASSERT_GE(plan.slots.size(), 4u);
  EXPECT_EQ(plan.slots[0].byteEnd, plan.lines.at(1).starts[1]);
  EXPECT_TRUE(plan.slots[2].isGiant);
  EXPECT_EQ(plan.slots[2].byteEnd, 300000);
  EXPECT_EQ(plan.widestGiantWidth, 8.0 * (20 + 300000 - 30));

  // Scrolling one row at a time puts exactly the next planned row at the top.
  WrapAnchor anchor;
  WrappedRowLayout::Plan previous = wrapped(anchor).makePlan(*buffer, {});
  for (int step = 0; step < 40; ++step) {
    anchor.advance(1, counter);
    WrappedRowLayout::Plan next = wrapped(anchor).makePlan(*buffer, {});
    ASSERT_FALSE(next.slots.empty());
    EXPECT_EQ(next.slots[0].line, anchor.line);
    EXPECT_EQ(next.slots[0].rowIndex, anchor.subRow);
    if (previous.slots.size() > 1) {
      EXPECT_EQ(next.slots[0].line, previous.slots[1].line) << step;
      EXPECT_EQ(next.slots[0].rowIndex, previous.slots[1].rowIndex) << step;
    }
    previous = std::move(next);
  }
  // The end: the top of the last row of the document.
  EXPECT_EQ(anchor, (WrapAnchor{buffer->displayLineCount() - 1, 0, 0}));
}

TEST_F(RowPlansOverFileTest, WrappedPlanShowsALoadingLineAsOneRow) {
  source.pending = {{buffer->byteOffset(1) + 15, buffer->byteOffset(1) + 16}};
  WrappedRowLayout layout = wrapped({1, 1, 0});
  WrappedRowLayout::Plan plan = layout.makePlan(*buffer, layout.progressiveViewport(*buffer, &source));
  ASSERT_FALSE(plan.slots.empty());
  EXPECT_TRUE(plan.slots[0].pending);
  EXPECT_EQ(plan.slots[0].line, 1);
  EXPECT_EQ(plan.slots[1].line, 2);
  EXPECT_FALSE(source.warmed.empty());
}
