/*
 * Pins down how a WrappedRowLayout turns a buffer, a view size and an anchor into a plan of visual
 * rows. The helpers fix the geometry: one supplies text with known row counts, one builds a layout
 * ten characters wide, and one flattens a plan's slots into rows that compare by value. Tests with
 * a progressive source ask the layout for its viewport first, because the plan takes that viewport
 * to know which lines are still pending.
 */
#include "Rendering/WrappedRowLayout.h"

#include <gtest/gtest.h>

#include "support/ControlledProgressiveSource.h"
#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::ControlledProgressiveSource;
using quarn::test::openIndexed;

namespace {

// At 10 columns lines 3, 4 and 5 have 4, 2 and 3 rows, the others one.
std::string tenLines() {
  const int lengths[] = {5, 5, 5, 35, 15, 25, 5, 5, 5, 5};
  std::string text;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) text += "\n";
    text += std::string(size_t(lengths[i]), char('a' + i));
  }
  return text;
}

// 10 columns of 8 points after the gutter (36 points for up to 999 lines) and the padding.
WrappedRowLayout layoutFor(const TextBuffer& buffer, WrapAnchor anchor, double height = 60) {
  WrappedRowLayout::Inputs inputs;
  inputs.width = 36 + 8 + 80;
  // At a line height of 10, the default 60 points show six whole rows, or seven when the anchor
  // hides part of the first.
  inputs.height = height;
  inputs.anchor = anchor;
  inputs.lineCount = buffer.displayLineCount();
  inputs.lineHeight = 10;
  inputs.charWidth = 8;
  inputs.tabWidth = 4;
  return WrappedRowLayout::makeLayout(inputs);
}

// Byte offsets count from the start of the line, not of the document.
struct Row {
  int64_t line, rowIndex, byteStart, byteEnd;
  double y;
  bool pending = false;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rowsOf(const WrappedRowLayout::Plan& plan) {
  std::vector<Row> rows;
  for (const auto& slot : plan.slots) {
    EXPECT_EQ(slot.isFirstRow, slot.rowIndex == 0);
    rows.push_back({slot.line, slot.rowIndex, slot.byteStart, slot.byteEnd, slot.y, slot.pending});
  }
  return rows;
}

}  // namespace

TEST(WrappedRowLayoutTest, PlansVisualRowsFromTheAnchor) {
  auto buffer = openIndexed(tenLines());
  WrappedRowLayout layout = layoutFor(*buffer, {3, 1, 0.5});
  EXPECT_EQ(layout.metrics.gutterWidth, 36);
  EXPECT_EQ(layout.metrics.layout, WrapLayout(10, 4));
  WrappedRowLayout::Plan plan = layout.makePlan(*buffer, {});
  EXPECT_EQ(rowsOf(plan), (std::vector<Row>{{3, 1, 10, 20, -5},
                                            {3, 2, 20, 30, 5},
                                            {3, 3, 30, 35, 15},
                                            {4, 0, 0, 10, 25},
                                            {4, 1, 10, 15, 35},
                                            {5, 0, 0, 10, 45},
                                            {5, 1, 10, 20, 55}}));
  EXPECT_EQ(plan.endLine, 6);
  EXPECT_EQ(plan.lines.size(), 3u);
  EXPECT_EQ(plan.lines.at(4).starts, (std::vector<int64_t>{0, 10}));
  EXPECT_EQ(plan.lines.at(4).bytes(), Bytes(15, 'e'));
  EXPECT_FALSE(plan.hasGiantRows);

  // Every y inside a slot names its line; nothing above the first or below the last.
  struct Case {
    double y;
    std::optional<int64_t> line;
  };
  // The slots cover -5 up to but not including 55 + 10 = 65.
  const Case cases[] = {{-5, 3}, {14.9, 3}, {15, 3}, {25, 4}, {64.9, 5}, {65, std::nullopt}, {-5.1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(layout.logicalLine(c.y, plan), c.line) << c.y;
}

TEST(WrappedRowLayoutTest, AnchorsOutsideTheirLinesAndTheDocument) {
  auto buffer = openIndexed(tenLines());
  // A row past its line's rows (after the text area widened) leaves the line out.
  WrappedRowLayout::Plan plan = layoutFor(*buffer, {6, 5, 0.5}).makePlan(*buffer, {});
  ASSERT_FALSE(plan.slots.empty());
  // The half row scrolled off carries over to the line that takes the place of the skipped one.
  EXPECT_EQ(rowsOf(plan).front(), (Row{7, 0, 0, 5, -5}));
  EXPECT_EQ(plan.endLine, 10);

  plan = layoutFor(*buffer, {12, 0, 0}).makePlan(*buffer, {});
  EXPECT_TRUE(plan.slots.empty());
  // With nothing to lay out, the end stays at the anchor's line, even past the ten lines there
  // are.
  EXPECT_EQ(plan.endLine, 12);
  // A negative line and row are both clamped to 0.
  plan = layoutFor(*buffer, {-3, -2, 0}).makePlan(*buffer, {});
  EXPECT_EQ(rowsOf(plan).front(), (Row{0, 0, 0, 5, 0}));
  plan = layoutFor(*buffer, {0, 0, 0}, 0).makePlan(*buffer, {});
  EXPECT_TRUE(plan.slots.empty());
  EXPECT_EQ(plan.endLine, 0);
}

TEST(WrappedRowLayoutTest, APendingLineIsOneRow) {
  auto buffer = openIndexed(tenLines());
  ControlledProgressiveSource source;
  int64_t line3 = buffer->byteOffset(3);
  source.pending = {{line3 + 12, line3 + 13}};
  WrappedRowLayout layout = layoutFor(*buffer, {3, 2, 0});
  ProgressiveViewport viewport = layout.progressiveViewport(*buffer, &source);
  EXPECT_EQ(source.warmed, (std::vector<ByteRange>{{line3, buffer->byteCount()}}));
  WrappedRowLayout::Plan plan = layout.makePlan(*buffer, viewport);
  // The anchor asks for row 2, but a pending line is kept as row 0 with an empty byte range
  // instead of being skipped.
  EXPECT_EQ(rowsOf(plan).front(), (Row{3, 0, 0, 0, 0, true}));
  EXPECT_EQ(rowsOf(plan)[1], (Row{4, 0, 0, 10, 10}));
  EXPECT_FALSE(plan.lines.contains(3));

  // The span ends where the last line the view can hold ends.
  source.warmed.clear();
  layoutFor(*buffer, {0, 0, 0}, 30).progressiveViewport(*buffer, &source);
  EXPECT_EQ(source.warmed, (std::vector<ByteRange>{{0, buffer->byteOffset(5)}}));
  EXPECT_TRUE(layout.progressiveViewport(*buffer, nullptr).pending.empty());
}

TEST(WrappedRowLayoutTest, GiantLinesAreOneUnwrappedRow) {
  std::string giant(70000, 'x');
  std::string beyondText(300000, 'y');
  auto buffer = openIndexed("a\n" + giant + "\n" + beyondText + "\nz");
  WrappedRowLayout::Plan plan = layoutFor(*buffer, {0, 0, 0}).makePlan(*buffer, {});
  EXPECT_EQ(rowsOf(plan),
            (std::vector<Row>{{0, 0, 0, 1, 0}, {1, 0, 0, 70000, 10}, {2, 0, 0, 300000, 20}, {3, 0, 0, 1, 30}}));
  EXPECT_TRUE(plan.slots[1].isGiant);
  EXPECT_TRUE(plan.hasGiantRows);
  const WrappedRowLayout::Line& cut = plan.lines.at(2);
  // The line keeps its full length although the text measured for it stops at the limit.
  EXPECT_EQ(cut.byteLength(), 300000);
  EXPECT_EQ(cut.measure.measured(), TextBuffer::kMaxLineTextBytes);
  // The widest giant line is measured to its end, past the measured prefix.
  EXPECT_EQ(plan.widestGiantWidth, 8.0 * 300000);
}
