/*
 * Checks how a palette decides between light and dark, and how theme colours become concrete
 * QColors. The palettes are built by hand, so the expected values are known beforehand. Where the
 * application's own palette matters, ScopedDarkApplication switches it and resets it when its
 * block ends.
 */
#include "ui/Toolkit/ThemeColors.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "UI/ThemePalette.h"
#include "ui/UITestSupport.h"

using namespace quarn;

TEST(ThemeColorsTest, AppearanceComesFromTheWindowColourOfThePalette) {
  EXPECT_EQ(ThemeColors::appearanceOf(test::darkPalette()), Appearance::dark);
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
  EXPECT_EQ(ThemeColors::appearanceOf(light), Appearance::light);
  // 127 and 129 lie on either side of the middle of the 0 to 255 range, so these two greys pin the
  // threshold between them without fixing what 128 gives.
  light.setColor(QPalette::Window, QColor(127, 127, 127));
  EXPECT_EQ(ThemeColors::appearanceOf(light), Appearance::dark);
  light.setColor(QPalette::Window, QColor(129, 129, 129));
  EXPECT_EQ(ThemeColors::appearanceOf(light), Appearance::light);

  Appearance before = ThemeColors::systemAppearance();
  {
    test::ScopedDarkApplication dark;
    EXPECT_EQ(ThemeColors::systemAppearance(), Appearance::dark);
  }
  EXPECT_EQ(ThemeColors::systemAppearance(), before);
}

TEST(ThemeColorsTest, ResolvesDynamicColoursAndSystemColoursFromThePalette) {
  ThemeColor x = ThemePalette::dyn("x", ThemeColor::hex("ffffff"), ThemeColor::hex("000000"));
  QPalette dark = test::darkPalette();
  QPalette light;
  light.setColor(QPalette::Window, Qt::white);
  light.setColor(QPalette::Text, QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(ThemeColors::resolve(x, dark), QColor(Qt::black));
  EXPECT_EQ(ThemeColors::resolve(x, light), QColor(Qt::white));

  // Semantic colours follow the desktop's palette, accents the appearance, alpha stays.
  const ThemePalette& system = ThemePalette::system();
  EXPECT_EQ(ThemeColors::resolve(system.textColor, light), QColor(0x11, 0x22, 0x33));
  // The background takes the palette's Base and the gutter its Window colour, which darkPalette
  // sets to 0x1e and 0x32.
  EXPECT_EQ(ThemeColors::resolve(system.backgroundColor, dark), QColor(0x1e, 0x1e, 0x1e));
  EXPECT_EQ(ThemeColors::resolve(system.gutterBackgroundColor, dark), QColor(0x32, 0x32, 0x32));
  QColor match = ThemeColors::resolve(system.searchMatchColor, dark);
  // QColor stores alpha as an integer, so 0.35 comes back only nearly exact. The rgb() comparison
  // below ignores alpha and checks the colour channels alone.
  EXPECT_NEAR(match.alphaF(), 0.35, 0.001);
  EXPECT_EQ(match.rgb(), ThemeColors::toQColor(referenceSystemColor(SystemColor::yellow, Appearance::dark)).rgb());
  EXPECT_EQ(ThemeColors::resolve(system.warningColor, light), QColor(0xb3, 0x5c, 0x00));

  // A widget sits in its parent's appearance, a window in the application's.
  QWidget window;
  window.setPalette(dark);
  QWidget child(&window);
  EXPECT_EQ(ThemeColors::effectiveAppearance(&child), Appearance::dark);
  EXPECT_EQ(ThemeColors::resolve(x, &child), QColor(Qt::black));
  // The window's dark palette counts for its child but not for the window itself.
  EXPECT_EQ(ThemeColors::effectiveAppearance(&window), ThemeColors::systemAppearance());
}
