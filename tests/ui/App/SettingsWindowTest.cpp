/*
 * Tests the settings window against a temporary defaults store and theme file, in both directions.
 * Stored values are read into the controls, clamped or replaced by defaults, without being written
 * back; user changes are written to the store and, except for insert spaces, announce a theme
 * change. A theme reload makes an open window read its controls again. The presenter tests cover
 * keeping one window across closing and showing, and creating the custom theme file on demand.
 */
#include "ui/App/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <nlohmann/json.hpp>

#include "Settings/AppSettings.h"
#include "UI/CustomTheme.h"
#include "UI/Theme.h"
#include "platform/NotificationCenter.h"
#include "support/TestFiles.h"
#include "ui/UITestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Counts theme change notifications in reloads, which lets a test tell a change that restyles the
// editor from one that is merely stored.
class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowTest() {
    themeChanges = NotificationCenter::defaultCenter().addObserver(std::string(kThemeChangedNotification),
                                                                   [this](const Notification&) { ++reloads; });
  }
  // The controls take their values when the window is built, so a test that wants stored values
  // shown must set them before calling this.
  std::unique_ptr<SettingsWindow> makeWindow() {
    return std::make_unique<SettingsWindow>(sources.settings, sources.store);
  }
  // A missing key comes back as JSON null, so comparing it with an expected value fails the check
  // instead of throwing.
  nlohmann::json stored(std::string_view key) const { return sources.defaults->value(key).value_or(nullptr); }

  ThemeSources sources;
  int reloads = 0;
  NotificationCenter::Token themeChanges;
};

TEST_F(SettingsWindowTest, WithNothingStoredItShowsTheDefaults) {
  auto window = makeWindow();
  EXPECT_EQ(window->windowTitle(), "Settings");
  EXPECT_EQ(window->width(), SettingsWindow::kWidth);
  EXPECT_TRUE(window->isWindow());
  // The stored default is offered and chosen even where no such family is installed.
  EXPECT_EQ(window->fontPopup()->currentText(), "Menlo");
  EXPECT_EQ(window->sizeField()->value(), 13);
  EXPECT_EQ(window->tabWidthField()->value(), 4);
  EXPECT_FALSE(window->insertSpacesCheckbox()->isChecked());
  EXPECT_EQ(window->outlineGlyphsField()->text(), "\u25B8\u2022\u25E6\u2023\u00B7");
  EXPECT_EQ(window->themePopup()->currentText(), "System");
  QStringList themes;
  for (int i = 0; i < window->themePopup()->count(); ++i) themes << window->themePopup()->itemText(i);
  EXPECT_EQ(themes, (QStringList{"System", "Solarized", "Dracula", "Gruvbox", "Tomorrow Night Blue", "High Contrast",
                                 "Terminal", "Custom (theme.json)"}));

  // Fixed-pitch families only, with the stored name, in order.
  const QStringList families = SettingsWindow::availableMonospaceFamilies("Menlo");
  EXPECT_TRUE(families.contains("DejaVu Sans Mono"));
  EXPECT_TRUE(families.contains("Menlo"));
  EXPECT_FALSE(families.contains("DejaVu Sans"));
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(families.count("DejaVu Sans Mono"), 1);
  // A proportional family gets in when it is the stored name, although DejaVu Sans was left out
  // above.
  EXPECT_TRUE(SettingsWindow::availableMonospaceFamilies("DejaVu Serif").contains("DejaVu Serif"));
}

TEST_F(SettingsWindowTest, StoredNumbersShowClampedAndWrongKindsShowTheDefault) {
  struct Case {
    const char* key;
    nlohmann::json value;
    int shown;
  };
  // Positive sizes are clamped to 6 through 96, so 5.5 shows 6 and 100 shows 96, and fractions are
  // cut, so 14.7 shows 14. Zero and negative numbers count as unset: -3 shows the default 13, not
  // the minimum 6. Tab width works alike with 16 as its top and 4 as its default, which 3.5 also
  // shows.
  const Case cases[] = {
      {"settings.fontSize", 5.5, 6},      {"settings.fontSize", 100.0, 96}, {"settings.fontSize", -3.0, 13},
      {"settings.fontSize", 0.0, 13},     {"settings.fontSize", 14.7, 14},  {"settings.fontSize", "big", 13},
      {"settings.fontSize", nullptr, 13}, {"settings.tabWidth", 40, 16},    {"settings.tabWidth", 0, 4},
      {"settings.tabWidth", -2, 4},       {"settings.tabWidth", 3.5, 4},    {"settings.tabWidth", 7, 7},
      {"settings.tabWidth", nullptr, 4},
  };
  for (const Case& c : cases) {
    // A null row stands for a key that is absent, not for a stored null.
    if (c.value.is_null())
      sources.defaults->remove(c.key);
    else
      sources.defaults->set(c.key, c.value);
    auto window = makeWindow();
    QSpinBox* field = std::string_view(c.key) == "settings.fontSize" ? window->sizeField() : window->tabWidthField();
    EXPECT_EQ(field->value(), c.shown) << c.key << " " << c.value.dump();
    // Showing a value never writes it.
    if (!c.value.is_null()) {
      // The raw value must survive: a stored 100.0 stays 100.0 though the field shows 96.
      EXPECT_EQ(stored(c.key), c.value) << c.key;
    }
    // The rows share one store, so each has to leave it without its key.
    sources.defaults->remove(c.key);
  }
}

TEST_F(SettingsWindowTest, ChangesAreStoredInRangeAndRestyleExceptInsertSpaces) {
  auto window = makeWindow();
  // Only notifications from the changes below should count.
  reloads = 0;
  window->insertSpacesCheckbox()->click();
  EXPECT_EQ(stored("settings.insertSpaces"), true);
  EXPECT_EQ(reloads, 0);

  window->sizeField()->stepUp();
  // One step up from the default 13. The size is kept as a floating-point number, unlike the tab
  // width.
  EXPECT_EQ(stored("settings.fontSize"), 14.0);
  EXPECT_TRUE(stored("settings.fontSize").is_number_float());
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(Theme::editorFont().pointSize, 14);
  window->sizeField()->setValue(500);
  EXPECT_EQ(stored("settings.fontSize"), 96.0);
  // Input in the control is clamped to the nearest bound, so -1 becomes 1. That differs from a
  // stored -2, which shows the default.
  window->tabWidthField()->setValue(-1);
  EXPECT_EQ(stored("settings.tabWidth"), 1);
  window->tabWidthField()->setValue(99);
  EXPECT_EQ(stored("settings.tabWidth"), 16);

  const int dejaVu = window->fontPopup()->findText("DejaVu Sans Mono");
  ASSERT_GE(dejaVu, 0);
  window->fontPopup()->setCurrentIndex(dejaVu);
  // Qt emits activated only for a choice made by the user, so selecting by code has to be followed
  // by the signal.
  Q_EMIT window->fontPopup()->activated(dejaVu);
  EXPECT_EQ(stored("settings.fontName"), "DejaVu Sans Mono");
  // Position 2 in the popup is Dracula, after System and Solarized.
  Q_EMIT window->themePopup()->activated(2);
  EXPECT_EQ(stored("settings.themePreset"), "dracula");
  EXPECT_EQ(Theme::currentPreset(), ThemePreset::dracula);
  // An index of -1 means no item; the stored preset must stay.
  Q_EMIT window->themePopup()->activated(-1);
  EXPECT_EQ(stored("settings.themePreset"), "dracula");

  // An emptied glyph field stores and shows the default glyphs.
  window->outlineGlyphsField()->setText("-+");
  // Setting the text by code does not emit editingFinished, the signal on which the field is
  // stored.
  Q_EMIT window->outlineGlyphsField()->editingFinished();
  EXPECT_EQ(stored("settings.outlineGlyphs"), "-+");
  window->outlineGlyphsField()->clear();
  Q_EMIT window->outlineGlyphsField()->editingFinished();
  EXPECT_EQ(stored("settings.outlineGlyphs"), "\u25B8\u2022\u25E6\u2023\u00B7");
  EXPECT_EQ(window->outlineGlyphsField()->text(), "\u25B8\u2022\u25E6\u2023\u00B7");
}

TEST_F(SettingsWindowTest, TheControlsFollowEveryThemeReload) {
  auto window = makeWindow();
  sources.settings->setFontSize(21);
  sources.settings->setTabWidth(8);
  sources.settings->setThemePreset(ThemePreset::gruvbox);
  sources.settings->setInsertSpaces(true);
  // The setters alone do not refresh an open window; it still shows the default until the reload.
  EXPECT_EQ(window->sizeField()->value(), 13);
  // Taken after the setters, so that the comparison covers the reload alone. A control that wrote
  // its new value back would add a second notification.
  const int before = reloads;
  Theme::reload();
  // Following the settings writes nothing back and restyles nothing more.
  EXPECT_EQ(reloads, before + 1);
  EXPECT_EQ(window->sizeField()->value(), 21);
  EXPECT_EQ(window->tabWidthField()->value(), 8);
  EXPECT_EQ(window->themePopup()->currentText(), "Gruvbox");
  // Not restyled, but shown as stored whenever the controls are read again.
  EXPECT_TRUE(window->insertSpacesCheckbox()->isChecked());
}

TEST_F(SettingsWindowTest, EditCustomThemeWritesTheTemplateOnceAndOpensIt) {
  SettingsWindowPresenter presenter(sources.settings, sources.store);
  std::vector<std::filesystem::path> opened;
  presenter.onOpenFile = [&](const std::filesystem::path& url) { opened.push_back(url); };
  // The window is created by the first show, not by the presenter's constructor.
  EXPECT_EQ(presenter.window(), nullptr);
  presenter.show();
  SettingsWindow* window = presenter.window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  window->close();
  EXPECT_FALSE(window->isVisible());
  presenter.show();
  // Closing only hides the window, so the same object is shown again and the pointer stays usable.
  EXPECT_EQ(presenter.window(), window);
  EXPECT_TRUE(window->isVisible());

  // Proves that the click below creates the file, rather than finding one.
  ASSERT_FALSE(std::filesystem::exists(sources.store->fileURL));
  window->editThemeButton()->click();
  ASSERT_TRUE(std::filesystem::exists(sources.store->fileURL));
  EXPECT_EQ(readFile(sources.store->fileURL), CustomThemeStore::templateText());
  EXPECT_EQ(stored("settings.themePreset"), "custom");
  EXPECT_EQ(Theme::currentPreset(), ThemePreset::custom);
  EXPECT_EQ(window->themePopup()->currentText(), "Custom (theme.json)");
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{sources.store->fileURL}));

  // The user's own colours survive a second click.
  writeFile(sources.store->fileURL, R"({"background": "#102030"})");
  window->editThemeButton()->click();
  EXPECT_EQ(readFile(sources.store->fileURL), R"({"background": "#102030"})");
  // The second click still opens the file, though it writes nothing.
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
