/*
 * Checks the parts of a canvas that work without painting: which clicks it takes, its cursor
 * shapes, how it wires a progressive source's callback, how it passes on theme changes, and how it
 * colours cells. Each test sets the canvas's public fields and callbacks, calls a handler
 * directly, then compares the returned bool and whatever the callbacks recorded. Positions are
 * plain points on the fixture's 8 × 16 cells, so a row is y / 16. Colouring needs no buffer at
 * all, just cells, spans and the theme's colours.
 */
#include "ui/Rendering/CanvasTextView.h"

#include <gtest/gtest.h>

#include "Model/ProgressiveByteSource.h"
#include "support/ControlledProgressiveSource.h"
#include "ui/Rendering/CanvasTestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Region = SelfDiff::ChangeRegion;

class CanvasTextViewTest : public CanvasTest {
 protected:
  // The base set-up comes first because it installs the 8 × 16 cell metrics that the click
  // positions rely on. The height of 160 is then exactly ten rows.
  void SetUp() override {
    CanvasTest::SetUp();
    canvas.resize(400, 160);
  }
  // Built with the fixture and destroyed after TearDown, so callbacks set by a test are still in
  // place when TearDown reloads the theme.
  CanvasTextView canvas;
};

// A buffer that only swaps in the progressive source the test gives it.
class SourcedBuffer final : public TextBuffer {
 public:
  int64_t lineCount() const override { return 0; }
  int64_t displayLineCount() const override { return 0; }
  int64_t byteCount() const override { return 0; }
  bool isFullyIndexed() const override { return true; }
  std::string lineText(int64_t) const override { return {}; }
  int64_t byteOffset(int64_t) const override { return 0; }
  Bytes bytes(ByteRange) const override { return {}; }
  const IndexProgressCallback& onIndexProgress() const override { return progress; }
  void setOnIndexProgress(IndexProgressCallback callback) override { progress = std::move(callback); }
  // Reads the field at each call, so assigning `source` between two rebinds acts as a buffer that
  // changed its source.
  std::shared_ptr<ProgressiveByteSource> progressiveByteSource() const override { return source; }

  std::shared_ptr<ProgressiveByteSource> source;
  IndexProgressCallback progress;
};

}  // namespace

TEST_F(CanvasTextViewTest, GutterTextAndOverlayClicks) {
  auto buffer = open("zero\none\ntwo\nthree\n");
  ASSERT_TRUE(buffer);
  canvas.buffer = buffer;
  std::vector<int64_t> toggled, reverted, sticky;
  canvas.onToggleFold = [&](int64_t line) { toggled.push_back(line); };
  canvas.onRevertChangeBar = [&](int64_t line) { reverted.push_back(line); };
  canvas.onStickyClicked = [&](int64_t offset) { sticky.push_back(offset); };
  canvas.foldableHeaderLines = {1};
  canvas.showChangeBars = true;
  const int64_t line1 = buffer->byteOffset(1);
  canvas.changeRegionProvider = [&](ByteRange) {
    return std::vector<Region>{{Region::Kind::modified, {line1, line1 + 1}}};
  };

  // What each handler should return for one point. `stickyTaken` is false throughout the table
  // because no sticky lines are set until after the loop.
  struct Case {
    QPointF at;
    bool fold, bar, stickyTaken;
  };
  const double row1 = kLineHeight + 5;
  const Case cases[] = {
      {{13, row1}, true, false, false},  // the fold glyph's column
      {{14, row1}, false, true, false},  // the change bars' part of the gutter
      {{35, row1}, false, true, false},
      {{36, row1}, false, false, false},                 // the gutter ends at 36
      {{14, 2 * kLineHeight + 5}, false, false, false},  // a line without a change
      {{13, 5}, false, false, false},                    // a line that is not foldable
      {{14, 10 * kLineHeight}, false, false, false},     // below the last line
  };
  // The same point goes to all three handlers, which shows that the gutter's parts do not overlap:
  // x = 13 folds, 14 to 35 reverts, and 36 does neither. The records are cleared each time so that
  // a declined click must leave them empty.
  for (const Case& c : cases) {
    toggled.clear();
    reverted.clear();
    EXPECT_EQ(canvas.handleFoldGutterClick(c.at), c.fold) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(canvas.handleChangeBarClick(c.at), c.bar) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(canvas.handleStickyClick(c.at), c.stickyTaken) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(toggled, c.fold ? std::vector<int64_t>{1} : std::vector<int64_t>{});
    EXPECT_EQ(reverted, c.bar ? std::vector<int64_t>{1} : std::vector<int64_t>{});
  }

  // The sticky overlay takes any x within its rows.
  canvas.stickyLines = {{"first", 7}, {"second", 42}};
  EXPECT_TRUE(canvas.handleStickyClick({390, 3}));
  EXPECT_TRUE(canvas.handleStickyClick({0, kLineHeight + 1}));
  // Two sticky rows cover y from 0 up to but not including 32, so 32 is the first point declined
  // below them.
  EXPECT_FALSE(canvas.handleStickyClick({100, 2 * kLineHeight}));
  EXPECT_FALSE(canvas.handleStickyClick({100, -1}));
  EXPECT_EQ(sticky, (std::vector<int64_t>{7, 42}));

  // Cursors: the arrow over the gutter, the I-beam over the text.
  EXPECT_EQ(canvas.cursorShape({35.5, 3}), Qt::ArrowCursor);
  EXPECT_EQ(canvas.cursorShape({36, 3}), Qt::IBeamCursor);
}

// The fold line, the change region and the callbacks are all set, so the missing buffer is the one
// reason left to decline. The gutter still has a width, 3 × 8 + 12 = 36, which keeps x = 35 under
// the arrow.
TEST_F(CanvasTextViewTest, WithoutABufferEveryClickIsDeclined) {
  canvas.foldableHeaderLines = {0};
  canvas.showChangeBars = true;
  canvas.onToggleFold = [](int64_t) { FAIL(); };
  canvas.onRevertChangeBar = [](int64_t) { FAIL(); };
  canvas.changeRegionProvider = [](ByteRange) { return std::vector<Region>{{Region::Kind::deletion, {0, 0}}}; };
  EXPECT_FALSE(canvas.handleFoldGutterClick({5, 5}));
  EXPECT_FALSE(canvas.handleChangeBarClick({20, 5}));
  EXPECT_FALSE(canvas.handleStickyClick({20, 5}));
  EXPECT_EQ(canvas.gutterWidth(), 3 * kCharWidth + 12);
  EXPECT_EQ(canvas.cursorShape({35, 3}), Qt::ArrowCursor);
}

TEST_F(CanvasTextViewTest, ChangeBarClicksOnBlankLinesAndTheEnd) {
  // A blank line at whose start a deletion lies, and a last line whose line break was changed.
  auto buffer = open("a\n\nb\n");
  ASSERT_TRUE(buffer);
  canvas.buffer = buffer;
  std::vector<int64_t> reverted;
  canvas.showChangeBars = true;
  canvas.onRevertChangeBar = [&](int64_t line) { reverted.push_back(line); };
  canvas.changeRegionProvider = [&](ByteRange) {
    return std::vector<Region>{{Region::Kind::deletion, {2, 2}}, {Region::Kind::modified, {4, 5}}};
  };
  EXPECT_FALSE(canvas.handleChangeBarClick({20, 5}));
  EXPECT_TRUE(canvas.handleChangeBarClick({20, kLineHeight + 5}));
  EXPECT_TRUE(canvas.handleChangeBarClick({20, 2 * kLineHeight + 5}));
  EXPECT_EQ(reverted, (std::vector<int64_t>{1, 2}));
}

TEST_F(CanvasTextViewTest, RebindingClearsTheReplacedSourcesCallback) {
  auto buffer = std::make_shared<SourcedBuffer>();
  auto first = std::make_shared<ControlledProgressiveSource>();
  auto second = std::make_shared<ControlledProgressiveSource>();
  buffer->source = first;
  canvas.buffer = buffer;
  canvas.rebindProgressiveRedraw();
  ASSERT_TRUE(first->ready);
  canvas.rebindProgressiveRedraw();
  EXPECT_TRUE(first->ready) << "the same source stays wired";
  buffer->source = second;
  canvas.rebindProgressiveRedraw();
  // Without this clearing, a source no longer shown could go on asking the canvas for redraws.
  EXPECT_FALSE(first->ready);
  ASSERT_TRUE(second->ready);
  second->ready();  // only asks for a redraw
  // The callback of a canvas that is gone does nothing.
  {
    CanvasTextView other;
    other.buffer = buffer;
    other.rebindProgressiveRedraw();
  }
  // The callback outlives the canvas that set it, so it must cope with that canvas being
  // destroyed.
  ASSERT_TRUE(second->ready);
  second->ready();
}

TEST_F(CanvasTextViewTest, ThemeChangesReachTheOwnerBeforeTheRedraw) {
  // Shared and captured by value: TearDown reloads the theme again while the canvas still holds
  // this callback, when a local captured by reference would already be gone.
  auto told = std::make_shared<int>(0);
  canvas.onThemeMetricsChanged = [told] { ++*told; };
  Theme::reload();
  EXPECT_EQ(*told, 1);
}

TEST_F(CanvasTextViewTest, ColorizeByTheFirstByteOfEachCharacter) {
  const CanvasColors colors = CanvasColors::resolve(&canvas);
  const QColor text = colors.text, str = colors.kind(HighlightKind::string), num = colors.kind(HighlightKind::number);
  const WrapLayout tabs(1, 4);
  auto cellsOf = [&](std::string_view line, int64_t fromColumn) {
    return RowCells::build(byteSpan(line), int64_t(line.size()), tabs, fromColumn, 1000);
  };
  // `expected` has one colour per cell, not per byte or column: a tab is one entry, and so is a
  // two-byte character.
  struct Case {
    const char* what;
    std::string line;
    int64_t fromColumn;
    std::vector<HighlightSpan> spans;
    std::vector<QColor> expected;
  };
  // A start other than 0 makes a mix-up of document offsets and offsets within the line show up.
  // In the slice case the span covers line bytes 5 to 12, and the cells start at character 10, so
  // just the first three are coloured.
  const int64_t at = 1000;  // where the line starts in the document
  const Case cases[] = {
      {"a slice from character 10 drops what lies before it",
       "0123456789abcdef",
       10,
       {{{at + 5, at + 13}, HighlightKind::string}},
       {str, str, str, text, text, text}},
      {"a tabbed line converts through the cells",
       "a\tb\tc",
       0,
       {{{at + 2, at + 3}, HighlightKind::number}, {{at + 4, at + 9}, HighlightKind::string}},
       {text, text, num, text, str}},
      {"a span starting inside a character leaves it alone",
       "\xC3\xA9\xC3\xA9x",
       0,
       {{{at + 1, at + 5}, HighlightKind::string}},
       {text, str, str}},
      {"overlapping spans: the later wins, in any order",
       "abcdef",
       0,
       {{{at + 3, at + 5}, HighlightKind::number}, {{at + 0, at + 4}, HighlightKind::string}},
       {str, str, str, str, num, text}},
      {"spans outside the line or empty change nothing",
       "abc",
       0,
       {{{0, at}, HighlightKind::string},
        {{at + 3, at + 90}, HighlightKind::number},
        {{at + 1, at + 1}, HighlightKind::number}},
       {text, text, text}},
  };
  for (const Case& c : cases) {
    RowCells cells = cellsOf(c.line, c.fromColumn);
    EXPECT_EQ(CanvasTextView::colorize(cells, 0, cells.cells.size(), at, c.spans, colors), c.expected) << c.what;
  }
  // Only the cells asked for.
  RowCells cells = cellsOf("abcdef", 0);
  // Cells 2 and 3 are asked for, the end being excluded. The span covers bytes 0 to 2, so the
  // first result is coloured and the second stays plain text.
  EXPECT_EQ(CanvasTextView::colorize(cells, 2, 4, at, std::vector<HighlightSpan>{{{at, at + 3}, HighlightKind::string}},
                                     colors),
            (std::vector<QColor>{str, text}));
  EXPECT_TRUE(CanvasTextView::colorize(cells, 4, 4, at, {}, colors).empty());
}
