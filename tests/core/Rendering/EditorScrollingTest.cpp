#include "Rendering/EditorScrolling.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::openIndexed;

namespace {

VirtualScrollModel model(int64_t lines, double visible, double top, double viewportWidth = 0, double contentWidth = 0,
                         double xOffset = 0) {
  VirtualScrollModel m;
  m.lineCount = lines;
  m.visibleLineCount = visible;
  m.topPosition = top;
  m.viewportWidth = viewportWidth;
  m.contentWidth = contentWidth;
  m.xOffset = xOffset;
  return m;
}

// Lines of `width` columns in rows of 10 cells: width 25 is 3 visual rows.
std::string lines(int64_t count, int64_t width) {
  std::string text;
  for (int64_t i = 0; i < count; ++i) text += std::string(size_t(width), 'x') + "\n";
  return text;
}

}  // namespace

TEST(EditorScrollingTest, TheCaretIsRevealedWithoutMargins) {
  struct Case {
    const char* name;
    double top;
    double visible;
    int64_t lines;
    int64_t row;
    double expected;
  };
  const Case cases[] = {
      {"below: the caret's row becomes the last fully in view", 100, 30.4, 1000, 130, 100.6},
      {"above: the caret's row goes to the top", 100, 30.4, 1000, 99, 99},
      {"inside: nothing moves", 100, 30.4, 1000, 129, 100},
      {"the last row fully in view stays", 100, 30, 1000, 129, 100},
      {"far below, clamped to the last row", 0, 10, 50, 400, 49},
      {"a negative row goes to the top", 3.5, 10, 50, -2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(EditorScrolling::revealedTop(model(c.lines, c.visible, c.top), c.row), c.expected, 1e-9) << c.name;
  }

  // A view 80 cells wide over a line of 250 columns: column 200 ends up the last cell in view,
  // column 0 scrolls back to the left edge.
  VirtualScrollModel wide = model(10, 10, 0, 640, 2000, 0);
  wide.xOffset = EditorScrolling::revealedXOffset(wide, 8 * 200, 8);
  EXPECT_EQ(wide.xOffset, 8 * 200 - 640 + 8);
  EXPECT_EQ(EditorScrolling::revealedXOffset(wide, 8 * 199, 8), wide.xOffset);
  EXPECT_EQ(EditorScrolling::revealedXOffset(wide, 0, 8), 0);
  // Never beyond what the content allows.
  EXPECT_EQ(EditorScrolling::revealedXOffset(model(10, 10, 0, 640, 700, 0), 8 * 200, 8), 60);
}

// Header rows pinned over the top of the text hide the rows under them: a caret row there is
// shown as the first row below them, from the nearest top whose pins leave it uncovered.
TEST(EditorScrollingTest, TheCaretIsRevealedBelowThePinnedRows) {
  // Containers as (first line, last line); a top line pins those that open above it and end at or
  // below it. Two of them open on line 10.
  const std::pair<int64_t, int64_t> containers[] = {{1, 100}, {2, 50}, {10, 20}, {10, 15}};
  const EditorScrolling::PinnedRows pinned = [&](int64_t top) {
    int64_t count = 0;
    for (const auto& [first, last] : containers) count += first < top && top <= last;
    return count;
  };
  struct Case {
    const char* name;
    double top;
    int64_t row;
    double expected;
  };
  const Case cases[] = {
      {"at the top of the document nothing is pinned", 0, 0, 0},
      {"the first row below the pins stays", 12, 16, 12},
      {"a row under the pins comes out just below them", 30, 31, 29},
      {"above the view: below the pins of its own top", 40, 25, 23},
      {"two containers opened on one line unpin together", 11, 11, 9},
      {"a row partly under the pins", 28.5, 30, 28},
      {"below the view: the last row fully in view", 40, 80, 51},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(EditorScrolling::revealedTop(model(1000, 30, c.top), c.row, pinned), c.expected, 1e-9) << c.name;
    // Without pins it is the reveal without margins.
    EXPECT_EQ(EditorScrolling::revealedTop(model(1000, 30, c.top), c.row, nullptr),
              EditorScrolling::revealedTop(model(1000, 30, c.top), c.row))
        << c.name;
  }
}

TEST(EditorScrollingTest, GoingToALineTopsItThroughTheFolds) {
  struct Case {
    const char* name;
    int64_t line;
    int64_t rows;
    bool folded;
    double expected;
  };
  // Lines 10 to 19 hidden under header 9: 90 rows of 100 lines.
  const Fold fold{9, 19};
  const Case cases[] = {
      {"line 10 of 5 shows line 4", 10, 5, false, 4},
      {"a negative line shows the first", -3, 5, false, 0},
      {"below a fold, by its visible row", 45, 90, true, 35},
      {"above a fold, unchanged", 5, 90, true, 5},
      {"a hidden line shows its header's row", 12, 90, true, 9},
  };
  for (const Case& c : cases) {
    std::optional<FoldMap> map;
    if (c.folded) map.emplace(100, std::span<const Fold>(&fold, 1));
    EXPECT_EQ(EditorScrolling::topForLine(c.line, map, c.rows), c.expected) << c.name;
  }
  FoldMap map(100, std::span<const Fold>(&fold, 1));
  for (int64_t line : {0, 9, 20, 99}) EXPECT_FALSE(EditorScrolling::isHidden(line, map)) << line;
  for (int64_t line : {10, 15, 19}) EXPECT_TRUE(EditorScrolling::isHidden(line, map)) << line;
}

TEST(EditorScrollingTest, TheWrappedRevealScrollsNearCaretsAndJumpsToFarOnes) {
  auto buffer = openIndexed(lines(200, 25));
  WrapRowCounter rows(*buffer, WrapLayout(10, 4));
  ASSERT_EQ(rows.rowCount(0), 3);
  struct Case {
    const char* name;
    WrapAnchor anchor;
    int64_t caretLine;
    int64_t caretRow;
    WrapAnchor expected;
  };
  // A view of 5 rows from line 10, row 1: rows (10,1) (10,2) (11,0) (11,1) (11,2) are in view.
  const Case cases[] = {
      {"in view", {10, 1, 0}, 11, 2, {10, 1, 0}},
      {"3 rows below the last visible row: 3 rows on", {10, 1, 0}, 12, 2, {11, 1, 0}},
      {"one row above the anchor: to the top", {10, 1, 0}, 10, 0, {10, 0, 0}},
      {"on an earlier line: to the top", {10, 1, 0}, 3, 2, {3, 2, 0}},
      {"70 lines below: to the top at once", {10, 1, 0}, 80, 1, {80, 1, 0}},
      {"69 lines below: scrolled to", {10, 1, 0}, 79, 1, {78, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditorScrolling::revealedAnchor(c.anchor, c.caretLine, c.caretRow, 5, rows), c.expected) << c.name;
  }
}

TEST(EditorScrollingTest, ViewerKeysScrollRowsCellsAndToTheEnds) {
  struct Case {
    NavigationKey key;
    ViewerScrollIntent expected;
  };
  const Case cases[] = {
      {NavigationKey::up, ViewerScrollIntent::rows(-1)},      {NavigationKey::down, ViewerScrollIntent::rows(1)},
      {NavigationKey::left, ViewerScrollIntent::columns(-1)}, {NavigationKey::right, ViewerScrollIntent::columns(1)},
      {NavigationKey::pageUp, ViewerScrollIntent::rows(-19)}, {NavigationKey::pageDown, ViewerScrollIntent::rows(19)},
      {NavigationKey::home, ViewerScrollIntent::home()},      {NavigationKey::end, ViewerScrollIntent::end()},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewerScrollIntent::forKey(c.key, 19), c.expected) << int(c.key);

  // Unwrapped: a page of a view showing 20.6 rows is 19; End puts the last line at the top.
  VirtualScrollModel m = model(100, 20.6, 0, 640, 2000);
  WrapAnchor anchor;
  EditorScrollState state{m, anchor, false, nullptr, 8};
  state.apply(ViewerScrollIntent::forKey(NavigationKey::pageDown, m.pageRows()));
  EXPECT_EQ(m.topPosition, 19);
  state.apply(ViewerScrollIntent::columns(3));
  EXPECT_EQ(m.xOffset, 24);
  state.apply(ViewerScrollIntent::end());
  EXPECT_EQ(m.topPosition, 99);
  state.apply(ViewerScrollIntent::rows(5));
  EXPECT_EQ(m.topPosition, 99);
  state.apply(ViewerScrollIntent::home());
  EXPECT_EQ(m.topPosition, 0);

  // Wrapped: rows are visual rows across lines, End is the last row of the last line.
  auto buffer = openIndexed(lines(10, 25));
  WrapRowCounter rows(*buffer, WrapLayout(10, 4));
  EditorScrollState wrapped{m, anchor, true, &rows, 8};
  wrapped.apply(ViewerScrollIntent::rows(4));
  EXPECT_EQ(anchor, (WrapAnchor{1, 1, 0}));
  wrapped.apply(ViewerScrollIntent::end());
  // The empty line after the final line feed is the last.
  EXPECT_EQ(anchor, (WrapAnchor{10, 0, 0}));
  wrapped.apply(ViewerScrollIntent::rows(-2));
  EXPECT_EQ(anchor, (WrapAnchor{9, 1, 0}));
  wrapped.apply(ViewerScrollIntent::home());
  EXPECT_EQ(anchor, WrapAnchor{});
  // Without a buffer the anchor stays.
  EditorScrollState unbound{m, anchor, true, nullptr, 8};
  unbound.apply(ViewerScrollIntent::rows(3));
  EXPECT_EQ(anchor, WrapAnchor{});
}

TEST(EditorScrollingTest, TheWrappedScrollerMovesByRowsAndItsKnobByLines) {
  auto buffer = openIndexed(lines(1000, 25));
  WrapRowCounter rows(*buffer, WrapLayout(10, 4));
  VirtualScrollModel m = model(buffer->displayLineCount(), 10, 0);
  ASSERT_EQ(m.lineCount, 1001);
  WrapAnchor anchor;
  EditorScrollState state{m, anchor, true, &rows, 8};
  EXPECT_TRUE(state.wrappedScroller(ScrollerPart::knob, 0.5, 9));
  EXPECT_EQ(anchor, (WrapAnchor{500, 0, 0}));
  EXPECT_TRUE(state.wrappedScroller(ScrollerPart::incrementPage, 0, 9));
  EXPECT_EQ(anchor, (WrapAnchor{503, 0, 0}));
  EXPECT_TRUE(state.wrappedScroller(ScrollerPart::decrementLine, 0, 9));
  EXPECT_EQ(anchor, (WrapAnchor{502, 2, 0}));
  EXPECT_TRUE(state.wrappedScroller(ScrollerPart::decrementPage, 0, 9));
  EXPECT_EQ(anchor, (WrapAnchor{499, 2, 0}));
  // Halves round away from zero.
  EXPECT_TRUE(state.wrappedScroller(ScrollerPart::knobSlot, 0.0005, 9));
  EXPECT_EQ(anchor, (WrapAnchor{1, 0, 0}));
  EXPECT_TRUE(state.wrappedScroller(ScrollerPart::other, 0.7, 9));
  EXPECT_EQ(anchor, (WrapAnchor{1, 0, 0}));

  EditorScrollState unwrapped{m, anchor, false, &rows, 8};
  EXPECT_FALSE(unwrapped.wrappedScroller(ScrollerPart::knob, 0.5, 9));
}
