/*
 * Checks the palettes as data: which roles they have, what the colours of the presets resolve to
 * in light and dark, and which appearance a palette asks for. The role table ties a theme file key
 * to a pointer to a ThemePalette member, so a test can walk a whole palette without naming its
 * fields. Several checks compare palettes by address, because the accessors hand out shared
 * objects and not copies.
 */
#include "UI/ThemePalette.h"

#include <gtest/gtest.h>

#include <set>

#include "support/TestColors.h"

using namespace quarn;
using quarn::test::hexOf;

namespace {

// Cuts off the last two of the eight digits, the alpha: b35c00ff becomes b35c00.
std::string rgbOf(const ThemeColor& color, Appearance appearance) { return hexOf(color, appearance).substr(0, 6); }

// The system palette is left out. A new preset has to be added here before the control colour test
// covers it.
const ThemePalette* const kFixedPalettes[] = {&ThemePalette::solarized(),    &ThemePalette::dracula(),
                                              &ThemePalette::gruvbox(),      &ThemePalette::nightMoon(),
                                              &ThemePalette::highContrast(), &ThemePalette::terminal()};

}  // namespace

TEST(ThemePaletteTest, RolesListEveryColourFieldOnceWithItsThemeFileKey) {
  const auto& roles = ThemePalette::roles();
  // A set drops repeats, so a size of 26 means 26 different keys, and likewise 26 different field
  // names.
  std::set<std::string_view> keys, fields;
  for (const auto& role : roles) {
    keys.insert(role.themeFileKey);
    fields.insert(role.fieldName);
  }
  EXPECT_EQ(keys.size(), 26u);
  EXPECT_EQ(fields.size(), 26u);
  EXPECT_EQ(roles.front().themeFileKey, "textColor");
  EXPECT_EQ(roles[15].themeFileKey, "ruleFallbackColor");
  // The key in a theme file need not equal the field name: string stands for stringColor. Code
  // that reads such a file has to go by themeFileKey.
  EXPECT_EQ(roles[16].themeFileKey, "string");
  EXPECT_EQ(roles[16].fieldName, "stringColor");
  EXPECT_EQ(roles.back().themeFileKey, "function");
  // Each role reads its own field.
  ThemePalette palette;
  // Writes a different red through each table entry, its index over 100. Reading a field by name
  // then tells which entry points at it: 0.23 in keywordColor means entry 23, and 0.25 in
  // functionColor means entry 25, the last.
  for (size_t i = 0; i < roles.size(); ++i) palette.*roles[i].field = ThemeColor::srgb(double(i) / 100, 0, 0);
  EXPECT_EQ(palette.textColor, ThemeColor::srgb(0, 0, 0));
  EXPECT_EQ(palette.keywordColor, ThemeColor::srgb(0.23, 0, 0));
  EXPECT_EQ(palette.functionColor, ThemeColor::srgb(0.25, 0, 0));
}

TEST(ThemePaletteTest, AppearanceFollowsTheBackgroundUnderBothAppearances) {
  struct Case {
    ThemeColor background;
    std::optional<Appearance> expected;
  };
  // A background is judged at half luma, separately for each appearance, and there is an answer
  // only when the two agree. White paired with black therefore gives nullopt, while 101010 paired
  // with 000000 gives dark, since the two differ but are both dark.
  const Case cases[] = {
      {ThemeColor::srgb(1, 1, 1), Appearance::light},
      {ThemeColor::srgb(0, 0, 0), Appearance::dark},
      {ThemeColor::system(SystemColor::textBackground), std::nullopt},
      {ThemeColor::srgb(128.0 / 255, 128.0 / 255, 128.0 / 255), Appearance::light},  // luma 0.502
      {ThemeColor::srgb(127.0 / 255, 127.0 / 255, 127.0 / 255), Appearance::dark},   // luma 0.498
      {ThemePalette::dyn("x", ThemeColor::hex("ffffff"), ThemeColor::hex("000000")), std::nullopt},
      {ThemePalette::dyn("y", ThemeColor::hex("101010"), ThemeColor::hex("000000")), Appearance::dark},
      // Green weighs most: pure green is light, pure blue dark.
      {ThemeColor::hex("00ff00"), Appearance::light},
      {ThemeColor::hex("0000ff"), Appearance::dark},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThemePalette::appearanceNameForBackground(c.background), c.expected)
        << hexOf(c.background, Appearance::light);
  }
}

TEST(ThemePaletteTest, SystemPaletteFollowsTheSystemAndKeepsItsTranslucency) {
  const ThemePalette& system = ThemePalette::system();
  EXPECT_EQ(system.textColor, ThemeColor::system(SystemColor::text));
  EXPECT_EQ(system.gutterBackgroundColor, ThemeColor::system(SystemColor::windowBackground));
  EXPECT_EQ(system.appearanceName, std::nullopt);
  EXPECT_EQ(system.controlBackgroundColor, std::nullopt);
  EXPECT_EQ(system.chromeTextColor, std::nullopt);
  // Holding the colour by reference works because the system palette is a shared object that
  // outlives the test.
  struct Translucent {
    const ThemeColor& color;
    double alpha;
  };
  const Translucent translucent[] = {{system.searchMatchColor, 0.35},
                                     {system.currentMatchColor, 0.55},
                                     {system.diffAddedColor, 0.18},
                                     {system.diffRemovedColor, 0.18}};
  for (const Translucent& t : translucent) {
    // Checked after resolving, because the override has to win over whatever alpha the system
    // colour brings along.
    EXPECT_EQ(t.color.resolved(Appearance::light).alpha, t.alpha);
    EXPECT_EQ(t.color.resolved(Appearance::dark).alpha, t.alpha);
  }
  EXPECT_EQ(system.warningColor.name(), "system.warning");
  EXPECT_EQ(rgbOf(system.warningColor, Appearance::light), "b35c00");
  // The dark variant is compared unresolved. What orange looks like is up to the system, so there
  // is no fixed hex value to expect.
  EXPECT_EQ(system.warningColor.variant(Appearance::dark), ThemeColor::system(SystemColor::orange));
  EXPECT_EQ(system.ruleFallbackColor.name(), "system.ruleFallback");
  EXPECT_EQ(rgbOf(system.ruleFallbackColor, Appearance::light), "8a6d00");
  EXPECT_EQ(system.ruleFallbackColor.variant(Appearance::dark), ThemeColor::system(SystemColor::yellow));
  // Built once and shared.
  EXPECT_EQ(&ThemePalette::system(), &system);
}

TEST(ThemePaletteTest, PresetPalettesResolveAsTheirTablesSay) {
  struct Case {
    const ThemePalette& palette;
    // A pointer to a member lets one loop read a different field of a different palette for each
    // row.
    ThemeColor ThemePalette::*field;
    const char* light;
    const char* dark;
  };
  // The last two digits are the alpha as a byte: 73 is 115, about 0.45 of 255; 52 is 82, about
  // 0.32; 38 is 56, about 0.22. Solarized swaps 586e75 and 93a1a1 between comments and punctuation
  // from light to dark, so mixing up the two variants would show here.
  const Case cases[] = {
      {ThemePalette::highContrast(), &ThemePalette::textColor, "0a0a0aff", "f5f5f5ff"},
      {ThemePalette::highContrast(), &ThemePalette::backgroundColor, "ffffffff", "000000ff"},
      {ThemePalette::highContrast(), &ThemePalette::selectionColor, "ffd54fff", "0050efff"},
      {ThemePalette::highContrast(), &ThemePalette::searchMatchColor, "ffeb3b73", "ffeb3b73"},
      {ThemePalette::solarized(), &ThemePalette::backgroundColor, "fdf6e3ff", "002b36ff"},
      {ThemePalette::solarized(), &ThemePalette::punctuationColor, "586e75ff", "93a1a1ff"},
      {ThemePalette::solarized(), &ThemePalette::commentColor, "93a1a1ff", "586e75ff"},
      {ThemePalette::solarized(), &ThemePalette::ruleFallbackColor, "d33682ff", "d33682ff"},
      {ThemePalette::gruvbox(), &ThemePalette::textColor, "3c3836ff", "ebdbb2ff"},
      {ThemePalette::gruvbox(), &ThemePalette::gutterBackgroundColor, "ebdbb2ff", "3c3836ff"},
      {ThemePalette::gruvbox(), &ThemePalette::keywordColor, "cc241dff", "fb4934ff"},
      {ThemePalette::dracula(), &ThemePalette::changeBarModifiedColor, "bd93f9ff", "bd93f9ff"},
      {ThemePalette::nightMoon(), &ThemePalette::searchMatchColor, "ffeead52", "ffeead52"},
      {ThemePalette::terminal(), &ThemePalette::currentMatchColor, "ffd24a73", "ffd24a73"},
      {ThemePalette::terminal(), &ThemePalette::selectionColor, "33ff3338", "33ff3338"},
  };
  for (const Case& c : cases) {
    // The rows carry no name, so the palette's text colour goes into the message to tell which
    // palette failed.
    EXPECT_EQ(hexOf(c.palette.*c.field, Appearance::light), c.light) << hexOf(c.palette.textColor, Appearance::light);
    EXPECT_EQ(hexOf(c.palette.*c.field, Appearance::dark), c.dark) << hexOf(c.palette.textColor, Appearance::light);
  }
  EXPECT_EQ(ThemePalette::highContrast().keywordColor.name(), "hc.keyword");
  EXPECT_EQ(ThemePalette::solarized().punctuationColor.name(), "solarized.punct");
}

TEST(ThemePaletteTest, DarkPresetsLookTheSameUnderBothAppearancesAndAskForDark) {
  for (const ThemePalette* palette :
       {&ThemePalette::dracula(), &ThemePalette::nightMoon(), &ThemePalette::terminal()}) {
    EXPECT_EQ(palette->appearanceName, Appearance::dark);
    for (const auto& role : ThemePalette::roles()) {
      const ThemeColor& color = palette->*role.field;
      // Stricter than comparing the hex values: a dynamic colour with two equal variants would
      // pass the next check but not this one.
      EXPECT_EQ(color.kind(), ThemeColor::Kind::fixed) << role.fieldName;
      EXPECT_EQ(hexOf(color, Appearance::light), hexOf(color, Appearance::dark)) << role.fieldName;
    }
  }
  for (const ThemePalette* palette :
       {&ThemePalette::solarized(), &ThemePalette::gruvbox(), &ThemePalette::highContrast()}) {
    // Their backgrounds change from light to dark, as the table above shows for Solarized and high
    // contrast, so no single appearance would fit.
    EXPECT_EQ(palette->appearanceName, std::nullopt);
  }
}

TEST(ThemePaletteTest, OnlyNightMoonCarriesControlColours) {
  for (const ThemePalette* palette : kFixedPalettes) {
    // Comparing addresses is enough, since nightMoon() returns the same object on each call.
    bool isNightMoon = palette == &ThemePalette::nightMoon();
    EXPECT_EQ(palette->controlBackgroundColor.has_value(), isNightMoon);
    EXPECT_EQ(palette->chromeTextColor.has_value(), isNightMoon);
  }
  EXPECT_EQ(ThemePalette::nightMoon().controlBackgroundColor, ThemeColor::hex("00346e"));
  EXPECT_EQ(ThemePalette::nightMoon().chromeTextColor, ThemeColor::hex("ffffff"));
}

TEST(ThemePaletteTest, EveryPresetHasItsPalette) {
  EXPECT_EQ(&ThemePalette::forPreset(ThemePreset::system), &ThemePalette::system());
  // Custom has no built-in palette. Roles that a theme file leaves out are taken from the system
  // palette, so that is the one returned here.
  EXPECT_EQ(&ThemePalette::forPreset(ThemePreset::custom), &ThemePalette::system());
  EXPECT_EQ(&ThemePalette::forPreset(ThemePreset::dracula), &ThemePalette::dracula());
  EXPECT_EQ(&ThemePalette::forPreset(ThemePreset::nightMoon), &ThemePalette::nightMoon());
  EXPECT_EQ(&ThemePalette::forPreset(ThemePreset::terminal), &ThemePalette::terminal());
  EXPECT_EQ(fromString<ThemePreset>("nightMoon"), ThemePreset::nightMoon);
  // Names have to match exactly, case included. An unknown one gives nullopt, and choosing a
  // fallback is left to the caller.
  for (const char* raw : {"NightMoon", "night-moon", "", "System"})
    EXPECT_EQ(fromString<ThemePreset>(raw), std::nullopt) << raw;
  // A preset whose written name could not be read back would be lost once stored, so each listed
  // one makes the round trip.
  for (ThemePreset preset : kAllThemePresets) EXPECT_EQ(fromString<ThemePreset>(toString(preset)), preset);
}
