#include "ui/Edits/DiffPaneView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "UI/Theme.h"
#include "ui/Edits/EditsTestSupport.h"
#include "ui/Toolkit/ThemeColors.h"

using namespace quarn;
using quarn::test::near;
using quarn::test::over;

namespace {

const ThemeColor kTint = ThemeColor::hex("102030");

using Row = DiffPaneView::Row;

Row row(std::string gutter, std::string text, std::optional<CharacterRange> highlight = std::nullopt,
        std::vector<HighlightSpan> spans = {}) {
  return Row{std::move(gutter), std::move(text), highlight, std::move(spans), false};
}

int whole(double value) { return int(std::ceil(value)); }

}  // namespace

TEST(DiffPaneViewTest, SizeFollowsTheGutterTheLongestLineAndTheRows) {
  test::FixedTheme theme;
  const double cw = Theme::charWidth();
  const double lh = Theme::lineHeight();
  struct Case {
    const char* name;
    std::vector<Row> rows;
    int64_t gutterColumns;
    int64_t longest;
  };
  const std::vector<Case> cases = {
      {"no rows", {}, 0, 0},
      {"a filler only", {Row::filler()}, 0, 0},
      {"gutter and text", {row("   1 +", "abc"), Row::filler(), row("  12 +", "ab")}, 6, 3},
      // Characters, not bytes: "e" and a combining accent are one.
      {"user-perceived characters", {row("9 \u2212", "e\u0301e\u0301")}, 3, 2},
  };
  for (const Case& c : cases) {
    DiffPaneView pane(c.rows, kTint);
    const QSize expected(whole(cw * double(c.gutterColumns + 1 + c.longest) + 8),
                         whole(lh * double(std::max<size_t>(c.rows.size(), 1)) + 8));
    EXPECT_EQ(pane.gutterColumns(), c.gutterColumns) << c.name;
    EXPECT_EQ(pane.contentSize(), expected) << c.name;
    EXPECT_EQ(pane.size(), expected) << c.name;
    EXPECT_EQ(pane.sizeHint(), expected) << c.name;
  }
}

TEST(DiffPaneViewTest, PaintsFillersGutterSpansAndTheChangedPart) {
  test::FixedTheme theme;
  const ThemePalette& palette = Theme::palette();
  // Full blocks are solid glyphs, so their middle shows the text colour exactly; spaces show only
  // their background.
  DiffPaneView pane({row("\u2588", "\u2588  \u2588\u2588", CharacterRange{1, 3},
                         {{{-5, 1}, HighlightKind::string}, {{3, 99}, HighlightKind::number}}),
                     Row::filler(), row("", "\u2588\u2588    ", std::nullopt, {{{1, 1}, HighlightKind::keyword}})},
                    kTint);
  const QImage image = pane.grab().toImage();
  const double cw = Theme::charWidth();
  const double lh = Theme::lineHeight();
  auto at = [&](double x, int rowIndex) { return image.pixelColor(int(x), int(lh * rowIndex + 4 + lh / 2)); };
  auto character = [&](int64_t index) { return pane.textX() + cw * (double(index) + 0.5); };
  auto colour = [&](const ThemeColor& color) { return ThemeColors::resolve(color, &pane); };

  EXPECT_EQ(pane.textX(), cw * 2 + 4);
  EXPECT_TRUE(near(at(1, 0), colour(kTint)));
  EXPECT_TRUE(near(at(4 + cw / 2, 0), colour(palette.gutterTextColor)));
  // A span from before the line's start colours from its first character.
  EXPECT_TRUE(near(at(character(0), 0), colour(palette.stringColor)));
  EXPECT_TRUE(near(at(character(1), 0), over(colour(palette.currentMatchColor), colour(kTint))));
  EXPECT_TRUE(near(at(character(2), 0), over(colour(palette.currentMatchColor), colour(kTint))));
  // A span past the line's end stops at its last character.
  EXPECT_TRUE(near(at(character(3), 0), colour(palette.numberColor)));
  EXPECT_TRUE(near(at(character(4), 0), colour(palette.numberColor)));
  EXPECT_TRUE(near(at(character(5), 0), colour(kTint)));

  // The filler row runs the pane's full width, the gutter included, at alpha 0.6.
  const QColor filler = over(colour(palette.gutterBackgroundColor.withAlpha(0.6)), colour(kTint));
  EXPECT_TRUE(near(at(1, 1), filler));
  EXPECT_TRUE(near(at(pane.width() - 1, 1), filler));

  // Without spans the text is drawn in the text colour; an empty span colours nothing.
  EXPECT_TRUE(near(at(character(0), 2), colour(palette.textColor)));
  EXPECT_TRUE(near(at(character(1), 2), colour(palette.textColor)));
  EXPECT_TRUE(near(at(4 + cw / 2, 2), colour(kTint)));
}

TEST(DiffPaneViewTest, ALongLineIsDrawnWhereverItIsScrolledTo) {
  test::FixedTheme theme;
  const ThemePalette& palette = Theme::palette();
  // 5,000 characters of which only number 4,321 is solid and coloured.
  std::string text(5000, ' ');
  text.replace(4321, 1, "\u2588");
  DiffPaneView pane({row("", text, std::nullopt, {{{4321, 4322}, HighlightKind::keyword}})}, kTint);
  const double cw = Theme::charWidth();
  const double x = pane.textX() + cw * 4321.5;
  const int y = int(Theme::lineHeight() / 2 + 4);
  ASSERT_LT(x, pane.width());
  const QImage strip = pane.grab(QRect(int(x) - 40, 0, 80, pane.height())).toImage();
  EXPECT_TRUE(near(strip.pixelColor(40, y), ThemeColors::resolve(palette.keywordColor, &pane)));
  EXPECT_TRUE(near(strip.pixelColor(int(40 - cw * 2), y), ThemeColors::resolve(kTint, &pane)));
}
