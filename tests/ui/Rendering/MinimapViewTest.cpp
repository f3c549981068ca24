// The minimap strip drawn offscreen and probed pixel by pixel, and its presses and drags.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "Rendering/MinimapModel.h"
#include "ui/Rendering/CanvasTestSupport.h"
#include "ui/Rendering/MinimapView.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class MinimapViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    strip.resize(int(MinimapView::kWidth), 500);
    strip.onScrollToLine = [this](int64_t line) { scrolledTo.push_back(line); };
  }
  QImage draw() {
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    // A pixel the strip fails to paint stays magenta instead of holding uninitialised memory.
    image.fill(Qt::magenta);
    strip.render(&image);
    return image;
  }
  CanvasColors colors() const { return CanvasColors::resolve(&strip); }
  // Scales the colour's own alpha instead of replacing it: alpha 0.5 faded by 0.35 becomes 0.175.
  static QColor faded(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
  }
  void mouse(QEvent::Type type, double y, Qt::MouseButtons buttons) {
    const QPointF at(20, y);
    // In Qt a move has no button of its own; what is held down travels in `buttons`.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, strip.mapToGlobal(at), button, buttons, Qt::NoModifier);
    // Delivered synchronously, so `scrolledTo` is up to date on return.
    QApplication::sendEvent(&strip, &event);
  }

  MinimapView strip;
  std::vector<int64_t> scrolledTo;
};

TEST_F(MinimapViewTest, IsSixtyFourPointsWideAndEmptyWithoutAProfile) {
  EXPECT_EQ(strip.width(), 64);
  strip.lineCount = 100;
  strip.visibleLineCount = 10;
  // A match and a visible range are set but `shape` stays empty, and neither may be drawn.
  strip.matchLines = {5};
  QImage image = draw();
  CanvasColors c = colors();
  EXPECT_EQ(at(image, 0, 250), c.gutterSeparator);
  EXPECT_FALSE(inked(image, 1, 64, 0, 500, c.gutterBackground)) << "nothing but background and the left edge";
}

TEST_F(MinimapViewTest, DrawsTheProfileChangesMatchesAndTheVisibleBand) {
  CanvasColors c = colors();
  strip.lineCount = 100;
  // Five samples per line; line 0 holds 50 characters, the rest 100 or more.
  strip.shape.assign(500, 1.0);
  std::fill(strip.shape.begin(), strip.shape.begin() + 5, 0.5);
  strip.changeRanges = {{10, 10}};
  strip.matchLines = {40};
  QImage image = draw();
  const QColor profile = over(c.gutterBackground, faded(c.text, 0.5));
  // The profile from x = 4, (64 − 8) × sample wide.
  EXPECT_EQ(at(image, 3, 2), c.gutterBackground);
  EXPECT_TRUE(near(at(image, 4, 2), profile));
  EXPECT_TRUE(near(at(image, 31, 2), profile));
  EXPECT_EQ(at(image, 32, 2), c.gutterBackground) << "half the width for half a sample";
  EXPECT_TRUE(near(at(image, 59, 30), profile));
  EXPECT_EQ(at(image, 60, 30), c.gutterBackground);
  // The change bar from x = 1, 2.5 wide, over line 10: y = 50 to 55.
  EXPECT_EQ(at(image, 1, 52), c.changeBarModified);
  EXPECT_EQ(at(image, 1, 50), c.changeBarModified);
  EXPECT_EQ(at(image, 1, 54), c.changeBarModified);
  EXPECT_NE(at(image, 1, 55), c.changeBarModified);
  EXPECT_NE(at(image, 1, 49), c.changeBarModified);
  // The match mark over the profile at line 40.
  const QColor mark = over(profile, c.searchMatch);
  // If the two colours were this close, the mark checks below would pass with no mark drawn.
  ASSERT_FALSE(near(mark, profile));
  EXPECT_TRUE(near(at(image, 30, 200), mark));
  EXPECT_TRUE(near(at(image, 30, 201), mark)) << "1.5 points high";
  EXPECT_TRUE(near(at(image, 30, 202), profile));

  // The band over lines 60 to 69: filled, and outlined half a point inside.
  strip.firstVisibleLine = 60;
  strip.visibleLineCount = 10;
  strip.matchLines.clear();
  image = draw();
  const QColor fill = over(profile, faded(c.selection, 0.35));
  const QColor outline = over(fill, faded(c.caret, 0.6));
  // Accepts the outline on any pixel row from y0 up to but not including y1, with a wider
  // tolerance, so its exact row is not pinned.
  auto outlined = [&](double y0, double y1) {
    for (double y = y0; y < y1; ++y) {
      if (near(at(image, 30, y), outline, 24)) return true;
    }
    return false;
  };
  EXPECT_TRUE(near(at(image, 30, 320), fill)) << "ten lines of 100 from y = 300, 50 points high";
  EXPECT_TRUE(outlined(299, 303)) << "the outline along the top";
  EXPECT_TRUE(outlined(347, 351)) << "and along the bottom";
  EXPECT_TRUE(near(at(image, 30, 296), profile));
  EXPECT_TRUE(near(at(image, 30, 354), profile));
}

TEST_F(MinimapViewTest, TheBandStaysSixPointsHighOverMillionsOfLines) {
  CanvasColors c = colors();
  // Samples of zero give a profile without width: the band has something to be drawn for, yet lies
  // on plain background.
  strip.shape.assign(500, 0.0);
  strip.lineCount = 5'000'000;
  strip.firstVisibleLine = 2'500'000;
  // To scale, 60 of 5,000,000 lines would be 0.006 points high, so the minimum height decides.
  strip.visibleLineCount = 60;
  QImage image = draw();
  const QColor fill = over(c.gutterBackground, faded(c.selection, 0.35));
  EXPECT_TRUE(near(at(image, 30, 252), fill)) << "from y = 250, six points";
  EXPECT_TRUE(near(at(image, 30, 254), fill));
  EXPECT_EQ(at(image, 30, 257), c.gutterBackground);
  EXPECT_EQ(at(image, 30, 248), c.gutterBackground);
}

TEST_F(MinimapViewTest, PressesAndDragsWithTheLeftButtonScrollToTheLineUnderThePointer) {
  strip.lineCount = 1000;
  strip.visibleLineCount = 40;
  mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton);
  mouse(QEvent::MouseMove, 250, Qt::LeftButton);
  mouse(QEvent::MouseMove, 499, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 499, Qt::NoButton);
  mouse(QEvent::MouseMove, 100, Qt::NoButton);
  EXPECT_EQ(scrolledTo, (std::vector<int64_t>{0, 480, 978}));

  scrolledTo.clear();
  strip.lineCount = 0;
  mouse(QEvent::MouseButtonPress, 250, Qt::LeftButton);
  EXPECT_TRUE(scrolledTo.empty()) << "a strip without lines ignores clicks";
}

}  // namespace
