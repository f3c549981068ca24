#include "Settings/ViewPreferences.h"

#include <gtest/gtest.h>

#include "Settings/AppSettings.h"
#include "UI/Theme.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(ViewPreferencesTest, DefaultsStoredBooleansAndToggles) {
  TempDir dir;
  auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  NotificationCenter center;
  int posts = 0;
  auto token = center.addObserver(std::string(kViewPreferencesChangedNotification), [&](const Notification& note) {
    EXPECT_FALSE(note.object.has_value());
    ++posts;
  });
  ViewPreferences preferences(defaults, center);
  EXPECT_FALSE(preferences.wrapEnabled());
  EXPECT_FALSE(preferences.changeBarsEnabled());
  EXPECT_FALSE(preferences.rainbowEnabled());
  EXPECT_TRUE(preferences.valueDecorationsEnabled());
  EXPECT_TRUE(preferences.stickyScrollEnabled());
  EXPECT_TRUE(preferences.ribbonEnabled());

  // Anything but a Boolean reads as the default.
  defaults->set("stickyScrollEnabled", "no");
  defaults->set("valueDecorationsEnabled", 0);
  defaults->set("rainbowEnabled", "yes");
  EXPECT_TRUE(preferences.stickyScrollEnabled());
  EXPECT_TRUE(preferences.valueDecorationsEnabled());
  EXPECT_FALSE(preferences.rainbowEnabled());
  defaults->set("valueDecorationsEnabled", false);
  EXPECT_FALSE(preferences.valueDecorationsEnabled());

  // Toggling writes the negation of what was read, as a Boolean, and tells every window.
  preferences.toggleStickyScroll();
  EXPECT_EQ(defaults->value("stickyScrollEnabled"), nlohmann::json(false));
  preferences.toggleRainbow();
  EXPECT_EQ(defaults->value("rainbowEnabled"), nlohmann::json(true));
  preferences.toggleRainbow();
  EXPECT_FALSE(preferences.rainbowEnabled());
  // The stored false of valueDecorationsEnabled above; changeBarsEnabled absent (false).
  preferences.toggleValueDecorations();
  EXPECT_EQ(defaults->value("valueDecorationsEnabled"), nlohmann::json(true));
  preferences.toggleChangeBars();
  EXPECT_EQ(defaults->value("changeBarsEnabled"), nlohmann::json(true));
  // A ribbon flag that is not a Boolean counts as on: the first toggle turns it off.
  defaults->set("ribbonEnabled", "off");
  preferences.toggleRibbon();
  EXPECT_EQ(defaults->value("ribbonEnabled"), nlohmann::json(false));
  EXPECT_EQ(posts, 6);
  // A second reader over the same store sees the writes.
  EXPECT_FALSE(ViewPreferences(defaults, center).stickyScrollEnabled());
}

TEST(ViewPreferencesTest, TheMinimapSwitchIsTheEditorSettingsOrOneOfItsOwn) {
  TempDir dir;
  auto defaults = std::make_shared<JSONFileDefaultsStore>(dir / "defaults.json");
  NotificationCenter center;
  int posts = 0;
  auto token =
      center.addObserver(std::string(kViewPreferencesChangedNotification), [&](const Notification&) { ++posts; });
  auto settings = std::make_shared<AppSettings>(defaults);
  ViewPreferences shared(defaults, center, settings);
  ViewPreferences own(defaults, center);
  EXPECT_EQ(shared.minimapSwitch(), settings);
  EXPECT_FALSE(shared.minimapEnabled());

  // Toggling writes the settings' key and tells every window; a switch of its own is no setting.
  shared.toggleMinimap();
  EXPECT_EQ(defaults->value(AppSettings::kMinimapEnabledKey), nlohmann::json(true));
  EXPECT_TRUE(ViewPreferences(defaults, center, std::make_shared<AppSettings>(defaults)).minimapEnabled());
  EXPECT_FALSE(own.minimapEnabled());
  own.toggleMinimap();
  EXPECT_TRUE(own.minimapEnabled());
  own.toggleMinimap();
  EXPECT_TRUE(shared.minimapEnabled());
  EXPECT_EQ(posts, 3);
}
