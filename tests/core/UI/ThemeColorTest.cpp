/*
 * Checks how a ThemeColor is made, resolved to sRGB components for a light or dark appearance, and
 * compared. A colour can be fixed, a pair of variants chosen by appearance, or a system colour
 * looked up through a source, and an alpha override can sit on top. hexOf() writes a resolved
 * colour as eight digits, alpha last.
 */
#include "UI/ThemeColor.h"

#include <gtest/gtest.h>

#include "UI/ThemePalette.h"
#include "support/TestColors.h"

using namespace quarn;
using quarn::test::hexOf;

TEST(ThemeColorTest, HexTakesSixDigitsAndShowsAnythingElseAsMagenta) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Eight digits are refused, so alpha cannot come in through the text. +ff800 has the right
  // length, but a sign is not a hex digit, although a parser such as strtol would take it.
  const Case cases[] = {
      {"#FF8000", "ff8000ff"}, {"ff8000", "ff8000ff"},   {"#3a5FcD", "3a5fcdff"},  {"#ff800080", "ff00ffff"},
      {"#f80", "ff00ffff"},    {" #ff8000", "ff00ffff"}, {"ff8000 ", "ff00ffff"},  {"ff80zz", "ff00ffff"},
      {"", "ff00ffff"},        {"#", "ff00ffff"},        {"##ff8000", "ff00ffff"}, {"+ff800", "ff00ffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexOf(ThemeColor::hex(c.text)), c.expected) << '"' << c.text << '"';
  // Components are exact fractions of 255.
  SRGBAColor orange = ThemeColor::hex("ff8000").resolved(Appearance::dark);
  EXPECT_EQ(orange.red, 1.0);
  // 0x80 is 128. The exact comparison relies on dividing the byte by 255 in double precision.
  EXPECT_EQ(orange.green, 128.0 / 255);
  EXPECT_EQ(orange.blue, 0.0);
  EXPECT_EQ(orange.alpha, 1.0);
}

TEST(ThemeColorTest, DynamicColoursResolvePerAppearanceAndCarryTheirName) {
  ThemeColor white = ThemeColor::srgb(1, 1, 1), black = ThemeColor::srgb(0, 0, 0);
  ThemeColor x = ThemePalette::dyn("x", white, black);
  EXPECT_EQ(x.kind(), ThemeColor::Kind::dynamic);
  EXPECT_EQ(x.name(), "x");
  EXPECT_EQ(hexOf(x, Appearance::light), "ffffffff");
  EXPECT_EQ(hexOf(x, Appearance::dark), "000000ff");
  EXPECT_EQ(x.variant(Appearance::dark), black);
  EXPECT_EQ(x.variant(Appearance::light), white);

  // A variant may itself follow the system, and an alpha set on the dynamic colour wins.
  ThemeColor warning = ThemePalette::dyn("w", ThemeColor::hex("b35c00"), ThemeColor::system(SystemColor::orange));
  EXPECT_EQ(warning.resolved(Appearance::dark), referenceSystemColor(SystemColor::orange, Appearance::dark));
  ThemeColor faded = x.withAlpha(0.25);
  EXPECT_EQ(faded.resolved(Appearance::dark).alpha, 0.25);
  // The override reaches the variants too, so a variant taken out of a faded colour is just as
  // faded.
  EXPECT_EQ(faded.variant(Appearance::light).resolved(Appearance::light).alpha, 0.25);
  EXPECT_EQ(faded.name(), "x");
}

TEST(ThemeColorTest, SystemColoursAskTheSourceAndKeepAnAlphaOverride) {
  ThemeColor yellow = ThemeColor::system(SystemColor::yellow).withAlpha(0.35);
  SystemColorSource source = [](SystemColor color, Appearance appearance) {
    EXPECT_EQ(color, SystemColor::yellow);
    return appearance == Appearance::dark ? SRGBAColor{0, 0, 1, 1} : SRGBAColor{1, 0, 0, 0.5};
  };
  // The override replaces the alpha from the source and does not multiply it: 0.5 becomes 0.35,
  // not 0.175.
  EXPECT_EQ(yellow.resolved(Appearance::light, source), (SRGBAColor{1, 0, 0, 0.35}));
  EXPECT_EQ(yellow.resolved(Appearance::dark, source), (SRGBAColor{0, 0, 1, 0.35}));
  EXPECT_EQ(yellow.systemColor(), SystemColor::yellow);
  EXPECT_EQ(ThemeColor::hex("ffffff").systemColor(), std::nullopt);
}

TEST(ThemeColorTest, EqualityComparesContents) {
  EXPECT_EQ(ThemeColor::hex("102030"), ThemeColor::hex("#102030"));
  EXPECT_NE(ThemeColor::hex("102030"), ThemeColor::hex("102031"));
  // Both sides resolve to alpha 1, but having an override is part of the contents, so looking
  // equal is not being equal.
  EXPECT_NE(ThemeColor::hex("102030"), ThemeColor::hex("102030").withAlpha(1));
  EXPECT_NE(ThemeColor::system(SystemColor::red), ThemeColor::system(SystemColor::pink));
  ThemeColor a = ThemePalette::dyn("a", ThemeColor::hex("000000"), ThemeColor::hex("ffffff"));
  EXPECT_EQ(a, ThemePalette::dyn("a", ThemeColor::hex("000000"), ThemeColor::hex("ffffff")));
  // The name counts as content too, even when both variants match.
  EXPECT_NE(a, ThemePalette::dyn("b", ThemeColor::hex("000000"), ThemeColor::hex("ffffff")));
  EXPECT_NE(a, ThemePalette::dyn("a", ThemeColor::hex("000000"), ThemeColor::hex("fffffe")));
}
