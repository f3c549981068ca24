/*
 * Checks how Theme turns stored settings and a theme file into the font, tab width, palette and
 * colours of the editor. Theme keeps static state, shared by the tests of one process, so the
 * fixture sets it up anew for each. The usual path is to write to the settings or the file, call
 * reload(), and read the result. Until that call a written value has no effect, which the tab
 * width and theme file tests check directly.
 */
#include "UI/Theme.h"

#include <gtest/gtest.h>

#include "Settings/AppSettings.h"
#include "UI/QuarnIcon.h"
#include "platform/NotificationCenter.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;
using quarn::test::writeFile;

namespace {

// Points the theme at settings and a theme file of the test's own, and records what the font
// measurer is asked.
class ThemeTest : public ::testing::Test {
 protected:
  // The sources and the measurer have to be in place before reload(), which reads the former and
  // calls the latter. The made-up metrics are easy to trace: a size of 13 gives a line height of
  // 17 and a character width of 6.5.
  void SetUp() override {
    Theme::useSources(settings, store);
    Theme::setFontMeasurer([this](const std::string& name, double size) {
      requested = {name, size};
      return EditorFontMetrics{"Measured " + name, size, size + 4, size / 2};
    });
    Theme::reload();
  }
  // The measurer captures this fixture, while Theme lives on, so it has to be taken out before the
  // fixture is gone.
  void TearDown() override { Theme::setFontMeasurer(nullptr); }

  // Declared first because the members below build their paths from it; it is also destroyed after
  // them.
  TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  // Shares the defaults object, so a raw value that a test writes to defaults is what the settings
  // read back.
  std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(defaults);
  std::shared_ptr<CustomThemeStore> store = std::make_shared<CustomThemeStore>(dir / "theme.json");
  std::pair<std::string, double> requested;
};

}  // namespace

TEST_F(ThemeTest, FontAndMetricsComeFromTheSettingsThroughTheMeasurer) {
  EXPECT_EQ(requested, (std::pair<std::string, double>{"Menlo", 13}));
  EXPECT_EQ(Theme::editorFont().family, "Measured Menlo");
  EXPECT_EQ(Theme::lineHeight(), 17);
  EXPECT_EQ(Theme::charWidth(), 6.5);

  struct Case {
    nlohmann::json stored;
    double size;
  };
  // Zero counts as no size and gives the default 13, not the minimum. 4 and 200 are clamped to 6
  // and 96, and a fraction is kept.
  const Case sizes[] = {{0, 13}, {4, 6}, {200, 96}, {12.5, 12.5}};
  for (const Case& c : sizes) {
    defaults->set(AppSettings::kFontSizeKey, c.stored);
    Theme::reload();
    EXPECT_EQ(requested.second, c.size) << c.stored;
    EXPECT_EQ(Theme::editorFont().pointSize, c.size);
  }
  settings->setFontName("DejaVu Sans");
  Theme::reload();
  EXPECT_EQ(requested.first, "DejaVu Sans");

  // Without a measurer the requested family stands, in monospace proportions.
  Theme::setFontMeasurer(nullptr);
  // 12.5 is the size the last row left in the store. No reload comes in between, so removing the
  // measurer has to change the metrics by itself.
  EXPECT_EQ(Theme::editorFont(), Theme::estimatedFontMetrics("DejaVu Sans", 12.5));
  EXPECT_EQ(Theme::lineHeight(), 15);
}

TEST_F(ThemeTest, TabWidthIsClampedAndReadOnlyOnReload) {
  struct Case {
    int64_t stored;
    int64_t width;
  };
  // 0 and -2 give the default 4 and are not raised to 1, while 17 is lowered to the maximum of 16.
  for (Case c : {Case{0, 4}, Case{17, 16}, Case{-2, 4}, Case{1, 1}, Case{8, 8}}) {
    int64_t before = Theme::tabWidth();
    defaults->set(AppSettings::kTabWidthKey, c.stored);
    EXPECT_EQ(Theme::tabWidth(), before);  // a stored value, read again only by a reload
    Theme::reload();
    EXPECT_EQ(Theme::tabWidth(), c.width) << c.stored;
  }
}

TEST_F(ThemeTest, ReloadAnnouncesEveryTimeAlsoWhenNothingChanged) {
  int posts = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                               [&](const Notification& n) {
                                                                 EXPECT_FALSE(n.object.has_value());
                                                                 ++posts;
                                                               });
  // The reload in SetUp() ran before the observer was added, so only these two are counted.
  Theme::reload();
  Theme::reload();
  EXPECT_EQ(posts, 2);
}

TEST_F(ThemeTest, PresetPicksThePaletteButNeverTheCaret) {
  const ThemeColor caret = Theme::caretColor();
  // The caret is the icon's blue itself, the same object and not a palette role, which is why a
  // preset cannot change it.
  EXPECT_EQ(&Theme::caretColor(), &QuarnIcon::quarnBlue());
  EXPECT_EQ(caret.resolved(Appearance::dark), (SRGBAColor{79.0 / 255, 140.0 / 255, 1, 1}));
  EXPECT_EQ(Theme::currentPreset(), ThemePreset::system);
  EXPECT_EQ(Theme::palette(), ThemePalette::system());

  settings->setThemePreset(ThemePreset::dracula);
  Theme::reload();
  EXPECT_EQ(Theme::currentPreset(), ThemePreset::dracula);
  EXPECT_EQ(Theme::palette(), ThemePalette::dracula());
  EXPECT_EQ(Theme::caretColor(), caret);

  // The capital D makes this an unknown name. It falls back to the system preset and does not
  // leave Dracula in force.
  defaults->set(AppSettings::kThemePresetKey, "Dracula");
  Theme::reload();
  EXPECT_EQ(Theme::currentPreset(), ThemePreset::system);
}

TEST_F(ThemeTest, CustomPresetReadsTheThemeFileOnEveryReload) {
  settings->setThemePreset(ThemePreset::custom);
  Theme::reload();
  // There is no theme file yet, and a custom preset without one looks like the system palette.
  EXPECT_EQ(Theme::palette(), ThemePalette::system());

  writeFile(store->fileURL, R"({"backgroundColor": "#1e1e1e", "keyword": "#ff79c6"})");
  EXPECT_EQ(Theme::palette(), ThemePalette::system());  // read only by a reload
  Theme::reload();
  EXPECT_EQ(Theme::palette().keywordColor, ThemeColor::hex("ff79c6"));
  // Worked out from the background: 1e is 30, and 30/255 is about 0.12, well below half.
  EXPECT_EQ(Theme::palette().appearanceName, Appearance::dark);
  // A role the file does not mention keeps the colour of the system palette.
  EXPECT_EQ(Theme::color(DecorationColor::of(DecorationColor::Kind::subtle)), ThemePalette::system().subtleColor);

  writeFile(store->fileURL, R"({"keyword": 12})");
  // A number is not a colour, so the key has no effect. Nothing of the earlier file remains
  // either, as a reload does not build on the last palette.
  Theme::reload();
  EXPECT_EQ(Theme::palette(), ThemePalette::system());
}

TEST_F(ThemeTest, DecorationColoursMapOntoNestingColoursAndPaletteRoles) {
  struct Nesting {
    int64_t depth;
    SystemColor color;
  };
  // Six colours repeat, and a negative depth counts back from the end: 7 is entry 1, orange, and
  // -1 is entry 5, teal. INT64_MIN leaves a remainder of -2 and so lands on entry 4, purple;
  // taking its absolute value first would overflow.
  const Nesting nesting[] = {{0, SystemColor::blue},  {6, SystemColor::blue},  {7, SystemColor::orange},
                             {-1, SystemColor::teal}, {-6, SystemColor::blue}, {-7, SystemColor::teal},
                             {5, SystemColor::teal},  {3, SystemColor::pink},  {INT64_MIN, SystemColor::purple}};
  for (const Nesting& n : nesting) {
    EXPECT_EQ(Theme::color(DecorationColor::nesting(n.depth)), ThemeColor::system(n.color)) << n.depth;
  }
  settings->setThemePreset(ThemePreset::highContrast);
  Theme::reload();
  const ThemePalette& p = ThemePalette::highContrast();
  using Kind = DecorationColor::Kind;
  EXPECT_EQ(Theme::color(DecorationColor::of(Kind::subtle)), p.subtleColor);
  EXPECT_EQ(Theme::color(DecorationColor::of(Kind::error)), p.errorColor);
  EXPECT_EQ(Theme::color(DecorationColor::of(Kind::warning)), p.warningColor);
  EXPECT_EQ(Theme::color(DecorationColor::of(Kind::info)), p.infoColor);
  EXPECT_EQ(Theme::color(DecorationColor::of(Kind::ruleFallback)), p.ruleFallbackColor);
  // Links take the system's link colour even here, with another preset in force.
  EXPECT_EQ(Theme::color(DecorationColor::of(Kind::link)), ThemeColor::system(SystemColor::link));
  SRGBAColor literal{0.1, 0.2, 0.3, 0.4};
  EXPECT_EQ(Theme::color(DecorationColor::literalColor(literal)).resolved(Appearance::dark), literal);
}

TEST_F(ThemeTest, ProseHeadingsAreSemiboldAndScaleWithTheEditorFont) {
  struct Case {
    int level;
    double size;
  };
  // Sizes for the default font of 13. Levels outside 1 to 6 are clamped, so -3 looks like 1 and 7
  // like 6.
  const Case cases[] = {{-3, 24}, {0, 24}, {1, 24}, {2, 20}, {3, 17}, {4, 15}, {5, 13}, {6, 12}, {7, 12}};
  for (const Case& c : cases) {
    EXPECT_EQ(Theme::proseHeadingFont(c.level), (ProseFont{c.size, ProseFont::Weight::semibold})) << c.level;
  }
  // Twice 13 doubles the headings: level 2 goes from 20 to 40, and level 9, clamped to 6, from 12
  // to 24.
  settings->setFontSize(26);
  Theme::reload();
  EXPECT_EQ(Theme::proseHeadingFont(2).pointSize, 40);
  EXPECT_EQ(Theme::proseHeadingFont(9).pointSize, 24);
}

TEST_F(ThemeTest, WithoutSourcesTheSettingsDefaultsStandAndNoThemeFileIsRead) {
  writeFile(store->fileURL, R"({"backgroundColor": "#1e1e1e"})");
  settings->setThemePreset(ThemePreset::custom);
  // The custom preset is still stored and its file still exists, so a source that lingered in
  // Theme would show up below.
  Theme::useSources(nullptr, nullptr);
  Theme::reload();
  // The fallback agrees with settings that hold nothing.
  const AppSettings unset(std::make_shared<JSONFileDefaultsStore>(dir / "unset.json"));
  EXPECT_EQ(requested, (std::pair<std::string, double>{unset.fontName(), unset.fontSize()}));
  EXPECT_EQ(Theme::tabWidth(), unset.tabWidth());
  EXPECT_EQ(Theme::currentPreset(), unset.themePreset());
  EXPECT_EQ(Theme::palette(), ThemePalette::system());
  EXPECT_EQ(Theme::customThemeLoader(), nullptr);
}
