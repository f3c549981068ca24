// Frames of the unwrapped canvas rendered offscreen and probed pixel by pixel.
#include <gtest/gtest.h>

#include "Model/ReadOnlyTextBuffer.h"
#include "Rendering/FoldMap.h"
#include "platform/Dispatch.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/ShimmerAnimator.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Region = SelfDiff::ChangeRegion;

class NoWrapCanvasRendererTest : public CanvasTest {
 protected:
  // A canvas over the buffer, sized in cells of text plus the gutter.
  void show(const std::shared_ptr<TextBuffer>& buffer, int width = 600, int height = 160) {
    document = buffer;
    canvas.resize(width, height);
    canvas.buffer = buffer;
    canvas.rebindProgressiveRedraw();
  }
  CanvasColors colors() const { return CanvasColors::resolve(&canvas); }
  double rowMiddle(int row) const { return kLineHeight * row + kLineHeight / 2; }

  std::shared_ptr<TextBuffer> document;
  CanvasTextView canvas;
};

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace

TEST_F(NoWrapCanvasRendererTest, GutterOfAThousandLinesWithChangeBars) {
  auto buffer = open(numberedLines(1000));
  ASSERT_TRUE(buffer);
  show(buffer);
  canvas.showChangeBars = true;
  const int64_t line1 = buffer->byteOffset(1);
  // Line 0 changed; line 1 changed and with a deletion at its start: the tick wins.
  canvas.changeRegionProvider = [&](ByteRange) {
    return std::vector<Region>{{Region::Kind::modified, {0, 3}},
                               {Region::Kind::modified, {line1 + 1, line1 + 2}},
                               {Region::Kind::deletion, {line1, line1}}};
  };
  QImage image = render(canvas);
  CanvasColors c = colors();
  // 44-point gutter: background to 42, the separator at 43, the text area's background from 44.
  EXPECT_EQ(at(image, 3, rowMiddle(3)), c.gutterBackground) << "the gutter's own background";
  EXPECT_EQ(at(image, 43, rowMiddle(3)), c.gutterSeparator);
  EXPECT_EQ(at(image, 44, rowMiddle(3)), c.background);
  // The modified bar runs at x = 40 to 43, the whole row high.
  for (double x : {40.0, 42.0}) {
    EXPECT_EQ(at(image, x, 0), c.changeBarModified);
    EXPECT_EQ(at(image, x, kLineHeight - 1), c.changeBarModified);
  }
  EXPECT_NE(at(image, 39, rowMiddle(0)), c.changeBarModified);
  // Line 1: only the deletion tick, max(0.4 × 16, 2) = 6.4 points high in the middle of the row.
  EXPECT_EQ(at(image, 41, rowMiddle(1)), c.changeBarDeletion);
  EXPECT_EQ(at(image, 41, kLineHeight + 2), c.gutterBackground);
  EXPECT_EQ(at(image, 41, 2 * kLineHeight - 2), c.gutterBackground);
  // Numbers end at 38: "1" in the last cell before it, nothing from 38 on.
  EXPECT_TRUE(inked(image, 30, 38, 0, kLineHeight, c.gutterBackground));
  EXPECT_FALSE(inked(image, 38, 40, 0, kLineHeight, c.gutterBackground));
  EXPECT_FALSE(inked(image, 0, 22, 0, kLineHeight, c.gutterBackground));
  // "1000" fills four cells, so it starts at 6.
  canvas.topPosition = 996;
  image = render(canvas);
  EXPECT_TRUE(inked(image, 6, 14, rowMiddle(3) - 6, rowMiddle(3) + 6, c.gutterBackground));
  // Text starts at 52.
  canvas.topPosition = 0;
  image = render(canvas);
  EXPECT_FALSE(inked(image, 44, 52, 0, kLineHeight, c.background));
  EXPECT_TRUE(inked(image, 52, 60, 0, kLineHeight, c.background));
}

TEST_F(NoWrapCanvasRendererTest, GlyphsAndCaretsSitInTheirCellsAfterATabAndAWideLetter) {
  // a, a tab to column 4, a wide letter in columns 4 and 5, blanks, "#" in column 200.
  std::string line = "a\t\xE4\xB8\xAD" + std::string(194, ' ') + "#" + std::string(5, ' ');
  auto buffer = open(line + "\nnext\n");
  ASSERT_TRUE(buffer);
  show(buffer, 1700, 64);
  CanvasColors c = colors();
  const double hash = columnX(200, 3);
  QImage image = render(canvas);
  EXPECT_TRUE(inked(image, hash, hash + kCharWidth, 0, kLineHeight, c.background));
  EXPECT_FALSE(inked(image, hash - kCharWidth, hash, 0, kLineHeight, c.background));
  EXPECT_FALSE(inked(image, hash + kCharWidth, hash + 2 * kCharWidth, 0, kLineHeight, c.background));
  EXPECT_TRUE(inked(image, columnX(0, 3), columnX(1, 3), 0, kLineHeight, c.background));
  EXPECT_FALSE(inked(image, columnX(1, 3), columnX(4, 3), 0, kLineHeight, c.background)) << "a tab draws nothing";

  // The caret before "#" (byte 199) is the 2-point bar on the cell's left edge.
  canvas.selection = Selection::caret(199);
  canvas.caretVisible = true;
  image = render(canvas);
  EXPECT_EQ(at(image, hash - 1, rowMiddle(0)), c.caret);
  EXPECT_EQ(at(image, hash, rowMiddle(0)), c.caret);
  EXPECT_NE(at(image, hash + 2, rowMiddle(0)).rgb(), c.caret.rgb());
  // Scrolled sideways by 190.5 cells, the same cell moves with it.
  canvas.xOffset = 190.5 * kCharWidth;
  image = render(canvas);
  const double scrolled = columnX(200, 3, canvas.xOffset);
  EXPECT_EQ(at(image, scrolled - 1, rowMiddle(0)), c.caret);
  EXPECT_EQ(at(image, scrolled, rowMiddle(0)), c.caret);
  canvas.caretVisible = false;
  image = render(canvas);
  EXPECT_TRUE(inked(image, scrolled, scrolled + kCharWidth, 0, kLineHeight, c.background));
  EXPECT_FALSE(inked(image, scrolled - kCharWidth, scrolled, 0, kLineHeight, c.background));
}

TEST_F(NoWrapCanvasRendererTest, SelectionShowsTheSelectedLineBreakAsHalfACell) {
  auto buffer = open("abc\n\ndef\n");
  ASSERT_TRUE(buffer);
  show(buffer);
  canvas.selection = Selection{1, 5};  // from inside line 0 to the start of line 2
  QImage image = render(canvas);
  CanvasColors c = colors();
  const double top = 1;  // above the glyphs
  EXPECT_EQ(at(image, columnX(0, 4) + 2, top), c.background);
  EXPECT_EQ(at(image, columnX(1, 4) + 1, top), c.selection);
  EXPECT_EQ(at(image, columnX(3, 4) + 2, top), c.selection) << "half a cell after the line's end";
  EXPECT_EQ(at(image, columnX(3, 4) + 5, top), c.background);
  // The empty line is half a cell of selection.
  EXPECT_EQ(at(image, columnX(0, 4) + 2, kLineHeight + top), c.selection);
  EXPECT_EQ(at(image, columnX(0, 4) + 5, kLineHeight + top), c.background);
  // Nothing on the line where the selection ends at its start.
  EXPECT_EQ(at(image, columnX(0, 4) + 2, 2 * kLineHeight + top), c.background);
}

TEST_F(NoWrapCanvasRendererTest, MatchFoundInTwoWindowsIsFilledOnce) {
  auto buffer = open("alpha\nbravo\ncharlie\n");
  ASSERT_TRUE(buffer);
  show(buffer);
  // "vo\nch" reaches from line 1 into line 2, so the windows of both lines report it.
  const ByteRange match{buffer->byteOffset(1) + 3, buffer->byteOffset(2) + 2};
  std::vector<ByteRange> asked;
  canvas.visibleMatchProvider = [&](ByteRange window) -> std::optional<std::vector<Match>> {
    asked.push_back(window);
    if (window.lower < match.upper && match.lower < window.upper) return std::vector<Match>{{match}};
    return std::vector<Match>{};
  };
  canvas.currentMatchRange = match;
  QImage image = render(canvas);
  CanvasColors c = colors();
  EXPECT_EQ(asked.size(), 3u);
  const QColor once = over(c.background, c.currentMatch);
  ASSERT_NE(once, over(once, c.currentMatch));
  EXPECT_TRUE(near(at(image, columnX(3, 4) + 1, kLineHeight + 1), once));
  EXPECT_TRUE(near(at(image, columnX(1, 4) + 1, 2 * kLineHeight + 1), once));
  EXPECT_EQ(at(image, columnX(2, 4) + 1, 2 * kLineHeight + 1), c.background);

  // Without a provider the sorted list is searched per window: an ordinary match, found once too.
  canvas.visibleMatchProvider = nullptr;
  canvas.searchMatches = {{{0, 2}}, {match}};
  canvas.currentMatchRange.reset();
  image = render(canvas);
  EXPECT_TRUE(near(at(image, columnX(0, 4) + 1, 1), over(c.background, c.searchMatch)));
  EXPECT_TRUE(near(at(image, columnX(3, 4) + 1, kLineHeight + 1), over(c.background, c.searchMatch)));
  EXPECT_TRUE(near(at(image, columnX(1, 4) + 1, 2 * kLineHeight + 1), over(c.background, c.searchMatch)));
}

TEST_F(NoWrapCanvasRendererTest, StickyOverlayCoversTheTopRowsWithASeparatorBelow) {
  auto buffer = open(numberedLines(20));
  ASSERT_TRUE(buffer);
  show(buffer);
  canvas.stickyLines = {{"section", 0}, {"  sub", 40}};
  QImage image = render(canvas);
  CanvasColors c = colors();
  EXPECT_EQ(at(image, 300, rowMiddle(0)), c.gutterBackground);
  EXPECT_EQ(at(image, 300, rowMiddle(1)), c.gutterBackground);
  EXPECT_EQ(at(image, 300, 2 * kLineHeight - 1), c.gutterSeparator);
  EXPECT_TRUE(inked(image, columnX(0, 20), columnX(7, 20), 0, kLineHeight, c.gutterBackground));
  // Below the shadow, the text area again.
  EXPECT_EQ(at(image, 300, 2 * kLineHeight + 6), c.background);
}

TEST_F(NoWrapCanvasRendererTest, PendingRowsShimmerUntilTheirBytesArrive) {
  writeFile(files / "remote.txt", numberedLines(10));
  auto provider = std::make_shared<PendingFileProvider>(files / "remote.txt");
  auto buffer = openIndexed(provider);
  ASSERT_TRUE(buffer);
  show(buffer);
  CanvasColors c = colors();
  provider->source.pending = {{buffer->byteOffset(2) + 1, buffer->byteOffset(2) + 2}};
  QImage image = render(canvas);
  ShimmerAnimator& animator = canvas.shimmerAnimator();
  EXPECT_TRUE(animator.isActive());
  EXPECT_FALSE(provider->source.warmed.empty());
  // The bar instead of text, the line number still drawn.
  const double barTop = 2 * kLineHeight + 2;
  EXPECT_NE(at(image, columnX(0, 10) + 2, barTop + 4), c.background);
  EXPECT_NE(at(image, columnX(20, 10), barTop + 4), c.background);
  EXPECT_EQ(at(image, columnX(0, 10) + 2, barTop - 1), c.background);
  EXPECT_TRUE(inked(image, 22, 36, 2 * kLineHeight, 3 * kLineHeight, c.gutterBackground));
  EXPECT_TRUE(inked(image, columnX(0, 10), columnX(4, 10), kLineHeight, 2 * kLineHeight, c.background));

  // The bytes arrive: the source calls the canvas back, the next frame draws text and stops the
  // animation.
  provider->source.pending.clear();
  ASSERT_TRUE(provider->source.ready);
  provider->source.ready();
  image = render(canvas);
  EXPECT_FALSE(animator.isActive());
  EXPECT_EQ(at(image, columnX(20, 10), barTop + 4), c.background);
  EXPECT_TRUE(inked(image, columnX(0, 10), columnX(4, 10), 2 * kLineHeight, 3 * kLineHeight, c.background));
}

TEST_F(NoWrapCanvasRendererTest, FoldsCollapsedMarkersAndOutlineBullets) {
  auto buffer = open("top\n  child\n  child\nnext\n");
  ASSERT_TRUE(buffer);
  show(buffer);
  std::vector<Fold> folds{{0, 2}};
  canvas.foldMap = FoldMap(buffer->displayLineCount(), folds);
  canvas.foldableHeaderLines = {0};
  canvas.collapsedHeaderLines = {0};
  QImage image = render(canvas);
  CanvasColors c = colors();
  // Row 1 shows line 3 ("next"), numbered 4, ending at 36 − 6.
  EXPECT_TRUE(inked(image, 22, 30, kLineHeight, 2 * kLineHeight, c.gutterBackground));
  EXPECT_FALSE(inked(image, 14, 22, kLineHeight, 2 * kLineHeight, c.gutterBackground));
  // The fold glyph at x = 2 and the marker half a cell after "top".
  EXPECT_TRUE(inked(image, 2, 10, 0, kLineHeight, c.gutterBackground));
  EXPECT_TRUE(inked(image, columnX(3, 5) + 4, columnX(4, 5) + 4, 0, kLineHeight, c.background));
  EXPECT_FALSE(inked(image, columnX(3, 5), columnX(3, 5) + 3, 0, kLineHeight, c.background));

  // A caret on a hidden line is drawn on its header's row.
  canvas.selection = Selection::caret(buffer->byteOffset(1) + 2);
  canvas.caretVisible = true;
  image = render(canvas);
  EXPECT_EQ(at(image, columnX(2, 5), rowMiddle(0)), c.caret);

  // Outline bullets: a level-0 header hangs into the margin, a level-1 header's glyph ends one
  // column before its text.
  canvas.foldMap.reset();
  canvas.collapsedHeaderLines.clear();
  canvas.caretVisible = false;
  canvas.outlineModeEnabled = true;
  canvas.outlineUnit = 2;
  image = render(canvas);
  EXPECT_TRUE(inked(image, columnX(-1, 5), columnX(0, 5), 0, kLineHeight, c.background));
  EXPECT_TRUE(inked(image, columnX(0, 5), columnX(1, 5), kLineHeight, 2 * kLineHeight, c.background));
  EXPECT_FALSE(inked(image, columnX(1, 5), columnX(2, 5), kLineHeight, 2 * kLineHeight, c.background));
}

// A blank line, empty or of spaces only, is no header of the outline: it gets no bullet.
TEST_F(NoWrapCanvasRendererTest, OutlineModeDrawsNoBulletOnABlankLine) {
  auto buffer = open("top\n\n    \n  child\n");
  ASSERT_TRUE(buffer);
  show(buffer);
  canvas.outlineModeEnabled = true;
  canvas.outlineUnit = 2;
  QImage image = render(canvas);
  const CanvasColors c = colors();
  EXPECT_TRUE(inked(image, columnX(-1, 5), columnX(0, 5), 0, kLineHeight, c.background)) << "the header's bullet";
  for (int row : {1, 2})
    EXPECT_FALSE(inked(image, columnX(-1, 5), columnX(6, 5), kLineHeight * row, kLineHeight * (row + 1), c.background))
        << "row " << row;
}

TEST_F(NoWrapCanvasRendererTest, CaretsOnlyForEditableBuffersAndWidthReportedEveryFrame) {
  writeFile(files / "viewer.txt", "0123456789\nshort\n");
  auto readOnly = std::make_shared<ReadOnlyTextBuffer>(std::make_shared<LocalFileProvider>(files / "viewer.txt"), 4,
                                                       std::make_shared<MainQueueScheduler>());
  ASSERT_TRUE(MainQueue::runUntil([&] { return readOnly->isFullyIndexed(); }, std::chrono::seconds(30)));
  show(readOnly);
  std::vector<double> widths;
  canvas.onWidestVisibleLineChanged = [&](double width) { widths.push_back(width); };
  canvas.selection = Selection::caret(3);
  canvas.caretVisible = true;
  QImage image = render(canvas);
  EXPECT_FALSE(contains(image, columnX(3, 3) - 1, columnX(3, 3) + 1, 0, kLineHeight, colors().caret));
  render(canvas);
  EXPECT_EQ(widths, (std::vector<double>{80, 80}));
}

TEST_F(NoWrapCanvasRendererTest, BadInputDrawsWithoutFailing) {
  // Invalid UTF-8, a ten-megabyte line and spans that lie outside what was asked, unsorted.
  std::string big(10 << 20, 'x');
  big.replace(big.size() - 3, 3, "#  ");
  auto buffer = open("ok \xFF\xC3( bad\n" + big + "\nend\n");
  ASSERT_TRUE(buffer);
  auto highlights = std::make_shared<ListedHighlights>();
  highlights->list = {
      {{50, 1 << 30}, HighlightKind::string}, {{-5, 2}, HighlightKind::number}, {{7, 3}, HighlightKind::key}};
  auto decorations = std::make_shared<ListedDecorations>();
  decorations->list = {{{900, 2}, Decoration::Style::underline(DecorationColor::nesting(-7))},
                       {{-3, 1 << 30}, Decoration::Style::textColor(DecorationColor::nesting(2))},
                       {{5, 5}, Decoration::Style::trailingText("note")}};
  show(buffer, 600, 80);
  canvas.highlightProvider = highlights;
  canvas.decorationProvider = decorations;
  canvas.selection = Selection{2, 20};
  canvas.caretVisible = true;
  QImage image = render(canvas);
  CanvasColors c = colors();
  EXPECT_TRUE(inked(image, columnX(0, 4), columnX(3, 4), 0, kLineHeight, c.background));
  // Scrolled to the end of the long line: its last bytes are drawn in their columns, one per byte
  // past the measured prefix; only windows around them are asked of the providers.
  canvas.xOffset = double(big.size() - 10) * kCharWidth;
  highlights->asked.clear();
  image = render(canvas);
  const double hash = columnX(int64_t(big.size()) - 3, 4, canvas.xOffset);
  EXPECT_TRUE(inked(image, hash, hash + kCharWidth, kLineHeight, 2 * kLineHeight, c.background));
  EXPECT_FALSE(inked(image, hash + kCharWidth, hash + 3 * kCharWidth, kLineHeight, 2 * kLineHeight, c.background));
  for (const ByteRange& window : highlights->asked) EXPECT_LE(window.count(), 16384);
  // A view narrower than its gutter: no text, no failure.
  canvas.resize(20, 80);
  image = render(canvas);
  EXPECT_EQ(at(image, 5, 70), c.gutterBackground);
  // No buffer: the background only.
  canvas.buffer.reset();
  canvas.resize(200, 80);
  image = render(canvas);
  EXPECT_EQ(at(image, 5, 5), c.background);
  EXPECT_EQ(at(image, 150, 70), c.background);
}
