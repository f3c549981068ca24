/*
 * Checks the arithmetic that turns a document and a viewport into scroller state, and scroller
 * actions back into positions. The vertical axis counts lines, from 0 to the last line's index;
 * the horizontal one uses the unit of the widths, from 0 to content minus viewport. The vertical
 * tables build a fresh model for each case, while the last two tests push a single model through
 * many changes, so each step there starts from what the one before left.
 */
#include "Rendering/VirtualScrollModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Writes the fields directly, past the setters, so nothing clamps them: a top outside 0 to lines -
// 1 would make an invalid model.
VirtualScrollModel model(int64_t lines, double visible, double top = 0) {
  VirtualScrollModel m;
  m.lineCount = lines;
  m.visibleLineCount = visible;
  m.topPosition = top;
  return m;
}

}  // namespace

TEST(VirtualScrollModelTest, VerticalScrollerMirrorsTheModel) {
  using State = VirtualScrollModel::ScrollerState;
  struct Case {
    const char* what;
    VirtualScrollModel model;
    State expected;
  };
  // The value is the top over the last line's index: top 2 of 5 lines gives 2 / 4 = 0.5. With one
  // line that divisor would be 0, so the value stays 0.
  const Case cases[] = {
      {"empty", model(0, 10), {false, 1, 0}},
      {"one line: disabled, full knob, value 0", model(1, 20), {false, 1, 0}},
      {"a fifth visible, at the top", model(100, 20), {true, 0.2, 0}},
      {"scrolled to the last line", model(100, 20, 99), {true, 0.2, 1}},
      {"more room than lines", model(5, 40, 2), {true, 1, 0.5}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.model.verticalScroller(), c.expected) << c.what;
}

TEST(VirtualScrollModelTest, VerticalActionsKeepTheTopInsideTheDocument) {
  struct Case {
    const char* what;
    double top;
    ScrollerPart part;
    double value;
    double expectedTop;
  };
  // 100 lines, 20.5 rows visible: a page is 19 rows.
  const Case cases[] = {
      {"page down", 0, ScrollerPart::incrementPage, 0, 19},
      {"page down from 90 stops at the last line", 90, ScrollerPart::incrementPage, 0, 99},
      {"page up from 10 stops at the top", 10, ScrollerPart::decrementPage, 0, 0},
      {"line down", 3.5, ScrollerPart::incrementLine, 0, 4.5},
      {"line up at the top", 0, ScrollerPart::decrementLine, 0, 0},
      {"knob at the end", 0, ScrollerPart::knob, 1, 99},
      {"knob slot halfway", 0, ScrollerPart::knobSlot, 0.5, 49.5},
      {"knob past the end", 0, ScrollerPart::knob, 7, 99},
      {"other parts change nothing", 42, ScrollerPart::other, 1, 42},
  };
  for (const Case& c : cases) {
    VirtualScrollModel m = model(100, 20.5, c.top);
    // The result says whether the part was handled, not whether the top moved: a line up at the
    // top returns true and stays at 0.
    EXPECT_EQ(m.scrollVertically(c.part, c.value), c.part != ScrollerPart::other) << c.what;
    EXPECT_DOUBLE_EQ(m.topPosition, c.expectedTop) << c.what;
    EXPECT_TRUE(m.satisfiesInvariants()) << c.what;
  }
  // Whole visible rows less one, 20 - 1 = 19, and at least 1 so that a page still moves in a tiny
  // view.
  EXPECT_EQ(model(100, 20.5).pageRows(), 19);
  EXPECT_EQ(model(100, 1.5).pageRows(), 1);
  EXPECT_EQ(model(100, 0).pageRows(), 1);
}

TEST(VirtualScrollModelTest, HorizontalScrollerAndActions) {
  VirtualScrollModel m;
  m.viewportWidth = 500;
  m.setContentWidth(300);  // narrower than the viewport
  EXPECT_EQ(m.horizontalScroller(), (VirtualScrollModel::ScrollerState{false, 1, 0}));
  EXPECT_TRUE(m.scrollHorizontally(ScrollerPart::incrementPage, 0, 8));
  EXPECT_EQ(m.xOffset, 0);

  m.setContentWidth(2500);
  EXPECT_EQ(m.horizontalScroller(), (VirtualScrollModel::ScrollerState{true, 0.2, 0}));
  m.scrollHorizontally(ScrollerPart::incrementLine, 0, 8);
  EXPECT_EQ(m.xOffset, 8);
  m.scrollHorizontally(ScrollerPart::incrementPage, 0, 8);
  // A page moves 400 of the 500 in view, so part of the old view remains.
  EXPECT_EQ(m.xOffset, 408);
  m.scrollHorizontally(ScrollerPart::decrementPage, 0, 8);
  m.scrollHorizontally(ScrollerPart::decrementLine, 0, 8);
  EXPECT_EQ(m.xOffset, 0);
  m.scrollHorizontally(ScrollerPart::knob, 0.5, 8);
  // The knob spans 2500 - 500 = 2000, and half of that is 1000.
  EXPECT_EQ(m.xOffset, 1000);
  EXPECT_DOUBLE_EQ(m.horizontalScroller().value, 0.5);
  m.scrollHorizontally(ScrollerPart::knob, 3, 8);
  EXPECT_EQ(m.xOffset, 2000);

  // Shrinking the content or widening the viewport pulls the offset back.
  m.setContentWidth(1500);
  EXPECT_EQ(m.xOffset, 1000);
  m.setViewportWidth(1600);
  EXPECT_EQ(m.xOffset, 0);
  EXPECT_TRUE(m.satisfiesInvariants());
}

TEST(VirtualScrollModelTest, InvariantsHoldAfterEveryChange) {
  VirtualScrollModel m = model(1000, 30, 900);
  m.setLineCount(10);
  EXPECT_EQ(m.topPosition, 9);
  m.setLineCount(0);
  EXPECT_EQ(m.topPosition, 0);
  m.setLineCount(50);
  m.setTopPosition(-3);
  EXPECT_EQ(m.topPosition, 0);
  // Comparisons with NaN are false, so a plain clamp could let it through; the setter has to
  // settle on a number.
  m.setTopPosition(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(m.topPosition, 0);
  m.setTopPosition(std::numeric_limits<double>::infinity());
  EXPECT_EQ(m.topPosition, 49);
  m.setXOffset(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(m.xOffset, 0);
  EXPECT_TRUE(m.satisfiesInvariants());
}
