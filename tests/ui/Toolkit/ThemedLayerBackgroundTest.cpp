/*
 * Checks the themed fill behind a widget, both as set once by setThemedLayerBackground and as kept
 * up to date by ThemedLayerBackgroundView. The view asks its closure for the colour again when the
 * application's palette or the theme changes. The tests compare the resolved colour with a pixel
 * of the rendered widget, so a colour that is stored but not painted fails too.
 */
#include "ui/Toolkit/ThemedLayerBackground.h"

#include <gtest/gtest.h>

#include <QImage>

#include "UI/ThemePalette.h"
#include "ui/UITestSupport.h"

using namespace quarn;

namespace {

const ThemeColor kWhiteOrBlack = ThemePalette::dyn("test.bg", ThemeColor::hex("ffffff"), ThemeColor::hex("000000"));

// grab() renders the widget into a pixmap, so the widget need not be shown first.
QColor pixel(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

}  // namespace

TEST(ThemedLayerBackgroundTest, SettingResolvesForTheSurroundingsAndFillsTheBackground) {
  QWidget parent;
  parent.resize(40, 40);
  QWidget view(&parent);
  view.resize(20, 20);
  EXPECT_FALSE(view.autoFillBackground());
  EXPECT_EQ(setThemedLayerBackground(&view, kWhiteOrBlack), QColor(Qt::white));
  EXPECT_TRUE(view.autoFillBackground());
  EXPECT_EQ(view.palette().color(view.backgroundRole()), QColor(Qt::white));
  EXPECT_EQ(pixel(view, {10, 10}), QColor(Qt::white));

  // Under a dark parent the dark variant is set; the view's own background never decides.
  parent.setPalette(test::darkPalette());
  // The view's own background is still white from the first call. Resolving against the view
  // instead of its parent would give white again.
  EXPECT_EQ(setThemedLayerBackground(&view, kWhiteOrBlack), QColor(Qt::black));
  EXPECT_EQ(pixel(view, {10, 10}), QColor(Qt::black));
  EXPECT_EQ(setThemedLayerBackground(&view, kWhiteOrBlack), QColor(Qt::black));
}

TEST(ThemedLayerBackgroundTest, ViewFollowsAppearanceAndThemeChangesByItself) {
  int asked = 0;
  // The closure captures this variable by reference, so assigning to it later changes what the
  // view gets the next time it asks.
  ThemeColor current = kWhiteOrBlack;
  auto view = std::make_unique<ThemedLayerBackgroundView>([&] {
    ++asked;
    return current;
  });
  view->resize(30, 30);
  // Construction and resizing together have asked once; a resize needs no new colour.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view->backgroundColor(), QColor(Qt::white));
  EXPECT_EQ(pixel(*view, {15, 15}), QColor(Qt::white));

  {
    test::ScopedDarkApplication dark;
    EXPECT_EQ(view->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(pixel(*view, {15, 15}), QColor(Qt::black));
    EXPECT_GT(asked, 1);
  }
  EXPECT_EQ(view->backgroundColor(), QColor(Qt::white));

  current = ThemeColor::hex("336699");
  // The colour is checked straight after post(), so the view has to update before post() returns.
  NotificationCenter::defaultCenter().post(kThemeChangedNotification);
  EXPECT_EQ(view->backgroundColor(), QColor(0x33, 0x66, 0x99));
  EXPECT_EQ(pixel(*view, {15, 15}), QColor(0x33, 0x66, 0x99));

  // The observer goes with the view.
  size_t observers = NotificationCenter::defaultCenter().observerCount(kThemeChangedNotification);
  view.reset();
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(kThemeChangedNotification), observers - 1);
  // An observer left behind would now call into the destroyed view.
  NotificationCenter::defaultCenter().post(kThemeChangedNotification);
}

TEST(ThemedLayerBackgroundTest, CornerRadiusAppliesAtOnceAndSurvivesChanges) {
  // The colour is the same in light and dark, so a different corner pixel can only come from the
  // rounding.
  ThemedLayerBackgroundView view([] { return ThemeColor::hex("336699"); });
  view.resize(40, 40);
  EXPECT_EQ(pixel(view, {0, 0}), QColor(0x33, 0x66, 0x99));
  view.setCornerRadius(12);
  EXPECT_EQ(view.cornerRadius(), 12);
  // With radius 12 the corner's arc is centred at (12, 12). Pixel (0, 0) is about 17 away, outside
  // the arc, so the fill no longer reaches it.
  EXPECT_NE(pixel(view, {0, 0}), QColor(0x33, 0x66, 0x99));
  NotificationCenter::defaultCenter().post(kThemeChangedNotification);
  {
    test::ScopedDarkApplication dark;
    EXPECT_EQ(view.cornerRadius(), 12);
    EXPECT_NE(pixel(view, {0, 0}), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(pixel(view, {20, 20}), QColor(0x33, 0x66, 0x99));
  }
}
