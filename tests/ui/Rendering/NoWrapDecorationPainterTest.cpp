/*
 * Draws decorations over a small three-row buffer and checks single pixels or cells of the
 * resulting image. The fixture opens the buffer and hands it to a canvas view before each test;
 * draw() then replaces the decoration list and renders. Ranges are given in byte offsets, while
 * the probes go by column and row, so the two must be kept apart on the row with a two-byte
 * character.
 */
#include "ui/Rendering/NoWrapDecorationPainter.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "ui/Rendering/CanvasTestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Style = Decoration::Style;

const SRGBAColor kRed{1, 0, 0, 1};
// Channels run from 0 to 1: 0.5 is about 128 of 255, well over the margin of 40 that greenish()
// asks for.
const SRGBAColor kGreen{0, 0.5, 0, 1};
const SRGBAColor kBlue{0, 0, 1, 1};

class NoWrapDecorationPainterTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // Row 1 starts at byte 12 and its "é" takes bytes 12 and 13, so "x" is column 1 but byte 14.
    // Row 2 starts at byte 23.
    buffer = open("abc def ghi\n\xC3\xA9x second\nthird\n");
    // A fatal failure here keeps the test body from running, so the tests use the buffer
    // unchecked.
    ASSERT_TRUE(buffer);
    decorations->onlyStartingInside = true;
    canvas.resize(400, 80);
    canvas.buffer = buffer;
    canvas.decorationProvider = decorations;
  }
  QImage draw(std::vector<Decoration> list) {
    decorations->list = std::move(list);
    return render(canvas);
  }
  double x(int64_t column) const { return columnX(column, 4); }
  // Row top plus ascent is the baseline; the probe sits 1.5 below it.
  double underlineY(int row) const { return kLineHeight * row + QFontMetricsF(EditorFont::font()).ascent() + 1.5; }

  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<ListedDecorations> decorations = std::make_shared<ListedDecorations>();
  // Declared last, so it is destroyed before the fixture lets go of the buffer and decorations.
  CanvasTextView canvas;
};

// Absolute limits accept only nearly solid red: half red over white, about (255, 128, 128), fails.
bool reddish(const QColor& color) { return color.red() > 200 && color.green() < 90 && color.blue() < 90; }
// Glyph ink blended over the light background keeps the hue of its colour.
bool greenish(const QColor& color) { return color.green() - color.red() > 40 && color.green() - color.blue() > 40; }
bool bluish(const QColor& color) { return color.blue() - color.red() > 60 && color.blue() - color.green() > 40; }

}  // namespace

TEST_F(NoWrapDecorationPainterTest, UnderlineOnEveryRowAndTheNoteOnceAfterTheEnd) {
  const int64_t third = buffer->byteOffset(2);
  QImage image = draw({{{0, third + 5}, Style::underline(DecorationColor::literalColor(kRed))},
                       {{0, third + 5}, Style::trailingText("N")}});
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(reddish(at(image, x(1) + 4, underlineY(row)))) << "row " << row;
    // Three points higher must not be red, so a fill behind the text would fail.
    EXPECT_FALSE(reddish(at(image, x(1) + 4, underlineY(row) - 3))) << "row " << row;
  }
  EXPECT_FALSE(reddish(at(image, x(6) + 4, underlineY(2)))) << "past the range on the last row";
  // "third" ends at column 5: two blank cells, then the note, on the third row only.
  const QColor background = CanvasColors::resolve(&canvas).background;
  EXPECT_TRUE(inked(image, x(7), x(8), 2 * kLineHeight, 2 * kLineHeight + 12, background));
  EXPECT_FALSE(inked(image, x(5), x(7), 2 * kLineHeight, 2 * kLineHeight + 12, background));
  // Row 0 ends at column 11, so a note with the same two-cell gap would show at column 13.
  EXPECT_FALSE(inked(image, x(12), x(16), 0, kLineHeight, background));
}

TEST_F(NoWrapDecorationPainterTest, SwatchEndsOnePointBeforeItsRange) {
  EXPECT_EQ(NoWrapDecorationPainter::swatchSide(8), 6);
  EXPECT_EQ(NoWrapDecorationPainter::swatchSide(7.5), 6);
  EXPECT_EQ(NoWrapDecorationPainter::swatchSide(10.625), 9);
  QImage image = draw({{{4, 7}, Style::swatch(DecorationColor::literalColor(kRed))},
                       {{0, 1}, Style::swatch(DecorationColor::literalColor(kRed))}});
  // Before "def": a 6-point square from x(4) − 7 to x(4) − 1, centred in the row (5 to 11).
  EXPECT_EQ(at(image, x(4) - 4, 8), QColor(Qt::red));
  // Half a point left of the text lies in the one-point gap; the next two probes lie above and
  // below the square.
  EXPECT_FALSE(reddish(at(image, x(4) - 0.5, 8)));
  EXPECT_FALSE(reddish(at(image, x(4) - 4, 3)));
  EXPECT_FALSE(reddish(at(image, x(4) - 4, 13)));
  // At a line's start it lies in the padding between gutter and text.
  EXPECT_EQ(at(image, x(0) - 4, 8), QColor(Qt::red));
}

TEST_F(NoWrapDecorationPainterTest, RecolouringPaintsWholeCharactersInTheLaterColour) {
  const int64_t second = buffer->byteOffset(1);
  QImage image = draw({{{4, 7}, Style::textColor(DecorationColor::literalColor(kGreen))},
                       {{5, 6}, Style::textColor(DecorationColor::literalColor(kBlue))},
                       // Starting inside "é": the cut character is left alone.
                       {{second + 1, second + 3}, Style::textColor(DecorationColor::literalColor(kGreen))}});
  const QColor background = CanvasColors::resolve(&canvas).background;
  auto cell = [&](int64_t column, int row) {
    return ink(image, x(column), x(column + 1), kLineHeight * row, kLineHeight * (row + 1), background);
  };
  EXPECT_TRUE(greenish(cell(4, 0)));
  EXPECT_TRUE(bluish(cell(5, 0)));
  EXPECT_TRUE(greenish(cell(6, 0)));
  // Column 7 is left out because it is the space between words.
  for (int64_t column : {0, 1, 2, 8}) EXPECT_FALSE(greenish(cell(column, 0)) || bluish(cell(column, 0))) << column;
  EXPECT_FALSE(greenish(cell(0, 1)));
  EXPECT_TRUE(greenish(cell(1, 1)));
}

TEST_F(NoWrapDecorationPainterTest, NestingColoursWrapAroundBothWays) {
  CanvasColors colors = CanvasColors::resolve(&canvas);
  EXPECT_EQ(colors.decoration(DecorationColor::nesting(7)), colors.nesting[1]);
  // C++ gives -1 % 6 as -1, so a plain remainder would index before the first of the six colours.
  EXPECT_EQ(colors.decoration(DecorationColor::nesting(-1)), colors.nesting[5]);
  EXPECT_EQ(colors.decoration(DecorationColor::nesting(6)), colors.nesting[0]);
  EXPECT_EQ(colors.decoration(DecorationColor::literalColor(kRed)), QColor(Qt::red));
}
