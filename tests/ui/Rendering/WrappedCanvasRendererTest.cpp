// Frames of the canvas with soft wrap on, rendered offscreen and probed pixel by pixel.
#include <gtest/gtest.h>

#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/ShimmerAnimator.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class WrappedCanvasRendererTest : public CanvasTest {
 protected:
  // A wrapped canvas over the buffer, `columns` cells wide after the gutter of up to 999 lines
  // and the padding.
  void show(const std::shared_ptr<TextBuffer>& buffer, int64_t columns = 10, int height = 96) {
    document = buffer;
    canvas.resize(int(36 + 8 + kCharWidth * double(columns)), height);
    canvas.buffer = buffer;
    canvas.wrapEnabled = true;
    canvas.rebindProgressiveRedraw();
  }
  CanvasColors colors() const { return CanvasColors::resolve(&canvas); }
  static double rowTop(int row) { return kLineHeight * row; }
  static double rowMiddle(int row) { return kLineHeight * row + kLineHeight / 2; }
  // Whether the cell of a row under the default 36-point gutter shows ink.
  bool cellInked(const QImage& image, int64_t column, int row, double xOffset = 0) const {
    const double x = columnX(column, 1, xOffset);
    return inked(image, x, x + kCharWidth, rowTop(row), rowTop(row + 1), colors().background);
  }
  bool numbered(const QImage& image, int row, double gutter = 36) const {
    return inked(image, 0, gutter - 2, rowTop(row), rowTop(row + 1), colors().gutterBackground);
  }

  std::shared_ptr<TextBuffer> document;
  CanvasTextView canvas;
};

}  // namespace

TEST_F(WrappedCanvasRendererTest, RowsRestartTabStopsAndCarryTheirCaretsAndSelections) {
  // At 10 columns line 0 wraps before its wide letter: row 0 holds "012345678" (9 cells), row 1
  // the wide letter in cells 0 and 1, a tab to cell 4 (stops restart on the row) and "x".
  auto buffer = open("012345678\xE4\xB8\xAD\tx\nnext\n");
  show(buffer);
  CanvasColors c = colors();
  QImage image = render(canvas);
  EXPECT_TRUE(cellInked(image, 8, 0));
  EXPECT_FALSE(cellInked(image, 9, 0)) << "the wide letter moved to the next row";
  EXPECT_FALSE(cellInked(image, 2, 1)) << "a tab draws nothing";
  EXPECT_FALSE(cellInked(image, 3, 1));
  EXPECT_TRUE(cellInked(image, 4, 1)) << "x after the tab stop of its own row";
  EXPECT_TRUE(cellInked(image, 0, 2)) << "the next line";

  // A caret at the offset where the row wraps is drawn at the start of the next row.
  canvas.selection = Selection::caret(9);
  canvas.caretVisible = true;
  image = render(canvas);
  EXPECT_EQ(at(image, columnX(0, 1) - 1, rowMiddle(1)), c.caret);
  EXPECT_NE(at(image, columnX(9, 1), rowMiddle(0)).rgb(), c.caret.rgb());

  // A selection on into the next line: half a cell of line break after the line's last row only.
  canvas.caretVisible = false;
  canvas.selection = Selection{5, buffer->byteOffset(1)};
  image = render(canvas);
  const double top = 1;
  EXPECT_EQ(at(image, columnX(4, 1) + 2, top), c.background);
  EXPECT_EQ(at(image, columnX(5, 1) + 1, top), c.selection);
  EXPECT_EQ(at(image, columnX(9, 1) + 2, top), c.background) << "no line break after a row that wraps";
  EXPECT_EQ(at(image, columnX(0, 1) + 1, rowTop(1) + top), c.selection);
  EXPECT_EQ(at(image, columnX(5, 1) + 2, rowTop(1) + top), c.selection) << "half a cell after the line";
  EXPECT_EQ(at(image, columnX(5, 1) + 5, rowTop(1) + top), c.background);
  EXPECT_EQ(at(image, columnX(0, 1) + 1, rowTop(2) + top), c.background);

  // A selection ending inside a row has no extra half cell; one starting at a line's end marks it.
  canvas.selection = Selection{buffer->byteOffset(1) - 1, buffer->byteOffset(1) + 2};
  image = render(canvas);
  EXPECT_EQ(at(image, columnX(5, 1) + 2, rowTop(1) + top), c.selection);
  EXPECT_EQ(at(image, columnX(4, 1) + 2, rowTop(1) + top), c.background);
  EXPECT_EQ(at(image, columnX(1, 1) + 2, rowTop(2) + top), c.selection);
  EXPECT_EQ(at(image, columnX(2, 1) + 2, rowTop(2) + top), c.background);

  // The extra selections fill as the primary one does.
  canvas.selection = Selection::caret(0);
  canvas.extraSelections = {Selection{1, 3}, Selection{buffer->byteOffset(1) + 1, buffer->byteOffset(1) + 2}};
  image = render(canvas);
  EXPECT_EQ(at(image, columnX(0, 1) + 2, top), c.background);
  EXPECT_EQ(at(image, columnX(1, 1) + 2, top), c.selection);
  EXPECT_EQ(at(image, columnX(2, 1) + 2, top), c.selection);
  EXPECT_EQ(at(image, columnX(3, 1) + 2, top), c.background);
  EXPECT_EQ(at(image, columnX(1, 1) + 2, rowTop(2) + top), c.selection);
  EXPECT_EQ(at(image, columnX(2, 1) + 2, rowTop(2) + top), c.background);
}

TEST_F(WrappedCanvasRendererTest, LineNumbersOnlyOnFirstRowsAndAWiderGutterFromAThousandLines) {
  std::string text = "0123456789abcdefghijklmnopqrstu\n0123456789";
  for (int line = 2; line < 999; ++line) text += "\nx";
  auto buffer = open(text);
  ASSERT_EQ(buffer->displayLineCount(), 999);
  show(buffer, 10, 128);
  QImage image = render(canvas);
  // Line 0 has four rows at 10 columns; the numbers end at 36 − 6.
  EXPECT_TRUE(numbered(image, 0));
  EXPECT_FALSE(numbered(image, 1));
  EXPECT_FALSE(numbered(image, 2));
  EXPECT_FALSE(numbered(image, 3));
  EXPECT_TRUE(numbered(image, 4));
  EXPECT_FALSE(inked(image, 30, 34, rowTop(4), rowTop(5), colors().gutterBackground));
  EXPECT_TRUE(cellInked(image, 9, 4)) << "line 1 fills its row";

  // One line more: a gutter of four digits, and the text area one cell narrower.
  auto thousand = open(text + "\nx", "thousand.txt");
  ASSERT_EQ(thousand->displayLineCount(), 1000);
  show(thousand, 10, 128);
  image = render(canvas);
  CanvasColors c = colors();
  EXPECT_EQ(at(image, 43, rowMiddle(0)), c.gutterSeparator);
  EXPECT_EQ(at(image, 44, rowMiddle(0)), c.background);
  EXPECT_TRUE(numbered(image, 4, 44));
  EXPECT_FALSE(numbered(image, 5, 44)) << "line 1 wraps at 9 columns";
  EXPECT_TRUE(numbered(image, 6, 44));
}

TEST_F(WrappedCanvasRendererTest, NothingPendingShowsMatchesAndBarsStandForLoadingLines) {
  writeFile(files / "remote.txt", "alpha\nbravo\ncharlie\ndelta\n");
  auto provider = std::make_shared<PendingFileProvider>(files / "remote.txt");
  auto buffer = openIndexed(provider);
  ASSERT_TRUE(buffer);
  show(buffer, 50);
  CanvasColors c = colors();
  canvas.searchMatches = {{{0, 2}}};
  provider->source.pending = {{buffer->byteOffset(2) + 1, buffer->byteOffset(2) + 2}};
  QImage image = render(canvas);
  EXPECT_TRUE(canvas.shimmerAnimator().isActive());
  EXPECT_FALSE(provider->source.warmed.empty());
  EXPECT_EQ(at(image, columnX(0, 1) + 1, 1), c.background) << "no match while anything in view is pending";
  // The bar: 60 % of the 408-point text area less 8, from the text's left edge, inset by 2.
  const double barEnd = columnX(0, 1) + 408 * 0.6 - 8;
  EXPECT_NE(at(image, columnX(0, 1) + 4, rowMiddle(2)), c.background);
  EXPECT_NE(at(image, barEnd - 4, rowMiddle(2)), c.background);
  EXPECT_EQ(at(image, barEnd + 2, rowMiddle(2)), c.background);
  EXPECT_EQ(at(image, columnX(0, 1) + 4, rowTop(2) + 1), c.background);
  EXPECT_TRUE(numbered(image, 2)) << "a loading line keeps its number";
  EXPECT_TRUE(cellInked(image, 0, 3)) << "the line after it is drawn";

  provider->source.pending.clear();
  provider->source.ready();
  image = render(canvas);
  EXPECT_FALSE(canvas.shimmerAnimator().isActive());
  EXPECT_TRUE(near(at(image, columnX(0, 1) + 1, 1), over(c.background, c.searchMatch)));
  EXPECT_EQ(at(image, barEnd - 4, rowMiddle(2)), c.background);
}

TEST_F(WrappedCanvasRendererTest, MatchesOnContinuationRows) {
  auto buffer = open("0123456789abcdefghij\nnext\n");
  show(buffer);
  CanvasColors c = colors();
  // "89ab" spans the wrap; the current match is the one on the second row.
  canvas.searchMatches = {{{8, 12}}, {{15, 17}}};
  canvas.currentMatchRange = ByteRange{15, 17};
  QImage image = render(canvas);
  const QColor match = over(c.background, c.searchMatch), current = over(c.background, c.currentMatch);
  EXPECT_TRUE(near(at(image, columnX(8, 1) + 1, 1), match));
  EXPECT_TRUE(near(at(image, columnX(1, 1) + 1, rowTop(1) + 1), match));
  EXPECT_EQ(at(image, columnX(2, 1) + 1, rowTop(1) + 1), c.background);
  EXPECT_TRUE(near(at(image, columnX(5, 1) + 1, rowTop(1) + 1), current));
  EXPECT_EQ(at(image, columnX(7, 1) + 1, rowTop(1) + 1), c.background);
}

TEST_F(WrappedCanvasRendererTest, AGiantLineScrollsSidewaysWithItsCaretAndItsMatches) {
  // 70,000 bytes, more than a line that wraps may have: one row, drawn unwrapped; "#" at column
  // 69,005.
  std::string giant(70000, ' ');
  giant[69005] = '#';
  auto buffer = open("short\n" + giant + "\nend\n");
  auto highlights = std::make_shared<ListedHighlights>();
  show(buffer, 20);
  canvas.highlightProvider = highlights;
  std::vector<double> widths;
  std::vector<bool> giants;
  canvas.onWidestVisibleLineChanged = [&](double width) { widths.push_back(width); };
  canvas.onWrapGiantLineVisibleChanged = [&](bool visible) { giants.push_back(visible); };
  const int64_t hash = buffer->byteOffset(1) + 69005;
  canvas.selection = Selection::caret(hash);
  canvas.caretVisible = true;
  canvas.searchMatches = {{{hash + 2, hash + 3}}};
  canvas.xOffset = 69000 * kCharWidth;
  QImage image = render(canvas);
  CanvasColors c = colors();
  EXPECT_TRUE(cellInked(image, 0, 0)) << "short lines do not scroll";
  EXPECT_TRUE(cellInked(image, 69005, 1, canvas.xOffset));
  EXPECT_FALSE(cellInked(image, 69006, 1, canvas.xOffset));
  EXPECT_EQ(at(image, columnX(69005, 1, canvas.xOffset) - 1, rowMiddle(1)), c.caret);
  EXPECT_TRUE(near(at(image, columnX(69007, 1, canvas.xOffset) + 1, rowTop(1) + 1), over(c.background, c.searchMatch)));
  EXPECT_TRUE(cellInked(image, 0, 2)) << "the line after it, one row below";
  EXPECT_EQ(widths, std::vector<double>{70000 * kCharWidth});
  EXPECT_EQ(giants, std::vector<bool>{true});
  for (const ByteRange& window : highlights->asked) EXPECT_LE(window.count(), 16384);
  EXPECT_TRUE(std::any_of(highlights->asked.begin(), highlights->asked.end(), [&](const ByteRange& window) {
    return window.lower < hash && hash < window.upper;
  })) << "the giant line's window lies around what is shown";

  canvas.xOffset = 0;
  canvas.wrapTopLine = 2;
  render(canvas);
  EXPECT_EQ(widths.back(), 0);
  EXPECT_EQ(giants.back(), false);
}

TEST_F(WrappedCanvasRendererTest, OutlineBulletsAndHighlightsOnTheirRows) {
  // "  abcdefgh" and "  ij": a level-1 header whose continuation row also starts with blanks.
  auto buffer = open("  abcdefgh  ij\nplain\n");
  auto highlights = std::make_shared<ListedHighlights>();
  highlights->list = {{{12, 14}, HighlightKind::keyword}};
  show(buffer);
  canvas.highlightProvider = highlights;
  canvas.outlineModeEnabled = true;
  canvas.outlineUnit = 2;
  QImage image = render(canvas);
  CanvasColors c = colors();
  EXPECT_TRUE(cellInked(image, 0, 0)) << "the bullet one column before the text";
  EXPECT_FALSE(cellInked(image, 1, 0));
  EXPECT_FALSE(cellInked(image, 0, 1)) << "no bullet on a continuation row";
  EXPECT_FALSE(cellInked(image, 1, 1));
  const QColor keyword = ink(image, columnX(2, 1), columnX(3, 1), rowTop(1), rowTop(2), c.background);
  EXPECT_TRUE(near(keyword, c.kind(HighlightKind::keyword), 40)) << "the span colours the second row's letters";
  const QColor plain = ink(image, columnX(2, 1), columnX(3, 1), rowTop(0), rowTop(1), c.background);
  EXPECT_TRUE(near(plain, c.text, 40));
}

// A blank line, empty or of spaces only, is no header of the outline: it gets no bullet.
TEST_F(WrappedCanvasRendererTest, OutlineModeDrawsNoBulletOnABlankLine) {
  auto buffer = open("top\n\n    \n  child\n");
  show(buffer);
  canvas.outlineModeEnabled = true;
  canvas.outlineUnit = 2;
  QImage image = render(canvas);
  EXPECT_TRUE(cellInked(image, -1, 0)) << "the header's bullet";
  for (int row : {1, 2}) {
    for (int64_t column = -1; column < 6; ++column)
      EXPECT_FALSE(cellInked(image, column, row)) << row << ", " << column;
  }
}

TEST_F(WrappedCanvasRendererTest, BadInputDrawsWithoutFailing) {
  auto buffer = open("ok \xFF\xC3( bad \xE4\xB8 cut \xCC\x81 mark\xF0\x9F\x98\n\n");
  show(buffer, 4);
  canvas.selection = Selection{2, 40};
  canvas.caretVisible = true;
  canvas.searchMatches = {{{-5, 3}}, {{30, 1 << 30}}};
  QImage image = render(canvas);
  EXPECT_TRUE(cellInked(image, 0, 0));
  canvas.wrapTopLine = 400;
  canvas.wrapTopSubRow = -3;
  canvas.wrapTopFraction = std::nan("");
  render(canvas);
  for (QSize size : {QSize(20, 80), QSize(0, 0), QSize(300, 1)}) {
    canvas.resize(size);
    if (!size.isEmpty()) render(canvas);
  }
  auto empty = open("", "empty.txt");
  show(empty);
  canvas.wrapTopLine = 0;
  canvas.wrapTopFraction = 0;
  image = render(canvas);
  EXPECT_TRUE(numbered(image, 0)) << "the one empty line";
}
