/*
 * Checks what AppSettings returns for values found in a JSON-backed store and what its setters put
 * there. Reading tests put raw JSON under a key with the store's set and then call the typed
 * getter, which must return the value, a clamped one or a default. Writing tests call the setters
 * and look at the store or the file. Both ways work because the fixture's settings object shares
 * the store and keeps no copy of a value.
 */
#include "Settings/AppSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/TestFiles.h"

using namespace quarn;
using nlohmann::json;

namespace {

class AppSettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir / "Quarn" / "defaults.json"; }

  // These three members depend on their order: file() uses dir, so dir has to exist before store
  // is built, and settings is built from store. Destruction runs backwards, so the folder goes
  // last.
  quarn::test::TempDir dir;
  std::shared_ptr<JSONFileDefaultsStore> store = std::make_shared<JSONFileDefaultsStore>(file());
  AppSettings settings{store};
};

// Names the stored value in a failure message. JSON has no infinity or NaN, so those cases print
// as null, just like the real null case.
std::string dumped(const json& value) { return value.dump(); }

}  // namespace

TEST_F(AppSettingsTest, DefaultsWhenNothingIsStored) {
  EXPECT_EQ(settings.fontName(), "Menlo");
  EXPECT_EQ(settings.fontSize(), 13.0);
  EXPECT_EQ(settings.tabWidth(), 4);
  EXPECT_EQ(settings.outlineIndentUnit(), 4);
  EXPECT_FALSE(settings.insertSpaces());
  EXPECT_EQ(settings.themePreset(), ThemePreset::system);
  EXPECT_EQ(settings.outlineGlyphs(), "\u25B8\u2022\u25E6\u2023\u00B7");
  // size() counts UTF-8 bytes, not glyphs: four characters of three bytes and a last one of two
  // give 14.
  EXPECT_EQ(settings.outlineGlyphs().size(), 14u);
  EXPECT_EQ(settings.terminalType(), "xterm-256color");
  EXPECT_EQ(settings.byteRadix(), ByteRadix::hexadecimal);
  EXPECT_EQ(settings.byteUnit(), ByteUnit::byte);
  EXPECT_EQ(settings.byteEndianness(), ByteEndianness::little);
  EXPECT_FALSE(settings.minimapEnabled());
  EXPECT_FALSE(settings.rainbowEnabled());
  EXPECT_TRUE(settings.valueDecorationsEnabled());
  // Registered defaults live in memory only.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(store->value("settings.fontSize"), json(13.0));
  // nlohmann::json treats 13 and 13.0 as equal, so the comparison above would accept an integer;
  // the type has to be checked separately.
  EXPECT_TRUE(store->value("settings.fontSize")->is_number_float());
  EXPECT_TRUE(store->value("settings.tabWidth")->is_number_integer());
  // No default is registered for this key: the xterm-256color seen above comes from the getter,
  // and the store itself has nothing to return.
  EXPECT_EQ(store->value("settings.terminalType"), std::nullopt);
}

TEST_F(AppSettingsTest, NumbersAreClampedOrFallBackToTheirDefault) {
  const double inf = std::numeric_limits<double>::infinity();
  struct FontCase {
    json stored;
    double read;
  };
  // Finite sizes above zero are clamped to 6 to 96, so 4.0 reads as 6. Zero, negative and
  // non-finite numbers give the default 13 instead of the nearest bound, as do values that are not
  // numbers. The integer 20 is accepted.
  const FontCase fonts[] = {{0.0, 13.0},          {-3.0, 13.0}, {inf, 13.0},   {-inf, 13.0},
                            {std::nan(""), 13.0}, {4.0, 6.0},   {200.0, 96.0}, {6.5, 6.5},
                            {20, 20.0},           {"14", 13.0}, {true, 13.0},  {nullptr, 13.0}};
  for (const FontCase& c : fonts) {
    store->set("settings.fontSize", c.stored);
    EXPECT_EQ(settings.fontSize(), c.read) << dumped(c.stored);
  }

  struct TabCase {
    json stored;
    int64_t tabWidth;
    int64_t outlineUnit;
  };
  // Widths above 16 read as 16, but 0 and negatives read as the default 4, not as 1. A float
  // counts only when it is whole and fits: 8.0 reads as 8, 2.5 and 1e300 as 4. The outline unit is
  // the resulting width rounded up to an even number, so 1 gives 2 and 15 gives 16.
  const TabCase tabs[] = {{0, 4, 4},    {-1, 4, 4},   {1, 1, 2},     {2, 2, 2},     {3, 3, 4},
                          {15, 15, 16}, {16, 16, 16}, {17, 16, 16},  {99, 16, 16},  {8.0, 8, 8},
                          {2.5, 4, 4},  {"8", 4, 4},  {false, 4, 4}, {1e300, 4, 4}, {json::array({8}), 4, 4}};
  for (const TabCase& c : tabs) {
    store->set("settings.tabWidth", c.stored);
    EXPECT_EQ(settings.tabWidth(), c.tabWidth) << dumped(c.stored);
    EXPECT_EQ(settings.outlineIndentUnit(), c.outlineUnit) << dumped(c.stored);
  }

  // The setter clamps to 1 to 16 before storing, so 0 is stored as 1 here, while a raw 0 in the
  // store reads as 4.
  settings.setTabWidth(0);
  EXPECT_EQ(store->value("settings.tabWidth"), json(1));
  settings.setTabWidth(40);
  EXPECT_EQ(store->value("settings.tabWidth"), json(16));
  settings.setFontSize(200);  // the setter stores what it is given; readers clamp
  EXPECT_EQ(store->value("settings.fontSize"), json(200.0));
  EXPECT_EQ(settings.fontSize(), 96.0);
}

TEST_F(AppSettingsTest, StringsAndChoicesReadExactlyOrAsTheirDefault) {
  struct Case {
    const char* key;
    json stored;
    std::function<std::string()> read;
    std::string expected;
  };
  auto terminal = [&] { return settings.terminalType(); };
  auto preset = [&] { return std::string(toString(settings.themePreset())); };
  auto glyphs = [&] { return settings.outlineGlyphs(); };
  auto font = [&] { return settings.fontName(); };
  auto radix = [&] { return std::string(toString(settings.byteRadix())); };
  auto unit = [&] { return std::to_string(rawValue(settings.byteUnit())); };
  auto endianness = [&] { return std::string(toString(settings.byteEndianness())); };
  auto spaces = [&] { return std::string(settings.insertSpaces() ? "true" : "false"); };
  auto minimap = [&] { return std::string(settings.minimapEnabled() ? "true" : "false"); };
  auto rainbow = [&] { return std::string(settings.rainbowEnabled() ? "true" : "false"); };
  auto values = [&] { return std::string(settings.valueDecorationsEnabled() ? "true" : "false"); };
  // Names must match exactly, case included, so XTERM and Octal give defaults. Byte unit 3 is a
  // number but no valid unit and reads as 1. Booleans are not converted from other types: the 0
  // stored for valueDecorationsEnabled reads as its default true, where a conversion would give
  // false.
  const Case cases[] = {
      {"settings.terminalType", "vt100", terminal, "vt100"},
      {"settings.terminalType", "xterm", terminal, "xterm"},
      {"settings.terminalType", "XTERM", terminal, "xterm-256color"},
      {"settings.terminalType", "screen", terminal, "xterm-256color"},
      {"settings.themePreset", "nightMoon", preset, "nightMoon"},
      {"settings.themePreset", "Dracula", preset, "system"},
      {"settings.themePreset", "night-moon", preset, "system"},
      {"settings.themePreset", 3, preset, "system"},
      {"settings.outlineGlyphs", "", glyphs, "\u25B8\u2022\u25E6\u2023\u00B7"},
      {"settings.outlineGlyphs", "-+", glyphs, "-+"},
      {"settings.fontName", "", font, ""},
      {"settings.fontName", 12, font, "Menlo"},
      {"settings.byteRadix", "octal", radix, "octal"},
      {"settings.byteRadix", "Octal", radix, "hexadecimal"},
      {"settings.byteUnit", 3, unit, "1"},
      {"settings.byteUnit", 8, unit, "8"},
      {"settings.byteUnit", 0, unit, "1"},
      {"settings.byteUnit", "4", unit, "1"},
      {"settings.byteEndianness", "big", endianness, "big"},
      {"settings.byteEndianness", "BIG", endianness, "little"},
      {"settings.byteEndianness", true, endianness, "little"},
      {"settings.insertSpaces", true, spaces, "true"},
      {"settings.insertSpaces", "yes", spaces, "false"},
      {"settings.insertSpaces", 1, spaces, "false"},
      {"minimapEnabled", true, minimap, "true"},
      {"minimapEnabled", "no", minimap, "false"},
      {"rainbowEnabled", true, rainbow, "true"},
      {"rainbowEnabled", "true", rainbow, "false"},
      {"valueDecorationsEnabled", false, values, "false"},
      {"valueDecorationsEnabled", 0, values, "true"},
  };
  for (const Case& c : cases) {
    store->set(c.key, c.stored);
    EXPECT_EQ(c.read(), c.expected) << c.key << " = " << dumped(c.stored);
  }
  settings.setOutlineGlyphs("");
  EXPECT_EQ(store->value("settings.outlineGlyphs"), json("\u25B8\u2022\u25E6\u2023\u00B7"));
}

TEST_F(AppSettingsTest, WritesPersistInTheirStoredForms) {
  // Every value here differs from its default, so a write that got lost would show up when the
  // file is read back.
  settings.setFontName("DejaVu Sans Mono");
  settings.setFontSize(14.5);
  settings.setTabWidth(2);
  settings.setInsertSpaces(true);
  settings.setThemePreset(ThemePreset::highContrast);
  settings.setOutlineGlyphs("*-");
  settings.setTerminalType("vt100");
  settings.setByteRadix(ByteRadix::binary);
  settings.setByteUnit(ByteUnit::qword);
  settings.setByteEndianness(ByteEndianness::big);
  settings.setMinimapEnabled(true);
  settings.setRainbowEnabled(true);
  settings.setValueDecorationsEnabled(false);

  // Reads the file without going through the store and with no save call first, so the setters
  // must have written by the time they return. Comparing whole objects also catches a registered
  // default leaking into the file.
  json onDisk = json::parse(quarn::test::readFile(file()));
  EXPECT_EQ(onDisk, json::parse(R"({
    "settings.fontName": "DejaVu Sans Mono", "settings.fontSize": 14.5, "settings.tabWidth": 2,
    "settings.insertSpaces": true, "settings.themePreset": "highContrast", "settings.outlineGlyphs": "*-",
    "settings.terminalType": "vt100", "settings.byteRadix": "binary", "settings.byteUnit": 8,
    "settings.byteEndianness": "big", "minimapEnabled": true, "rainbowEnabled": true,
    "valueDecorationsEnabled": false})"));

  // A later run of the program reads the same values back.
  AppSettings reopened(std::make_shared<JSONFileDefaultsStore>(file()));
  EXPECT_EQ(reopened.fontName(), "DejaVu Sans Mono");
  EXPECT_EQ(reopened.fontSize(), 14.5);
  EXPECT_EQ(reopened.tabWidth(), 2);
  EXPECT_TRUE(reopened.insertSpaces());
  EXPECT_EQ(reopened.themePreset(), ThemePreset::highContrast);
  EXPECT_EQ(reopened.outlineGlyphs(), "*-");
  EXPECT_EQ(reopened.terminalType(), "vt100");
  EXPECT_EQ(reopened.byteRadix(), ByteRadix::binary);
  EXPECT_EQ(reopened.byteUnit(), ByteUnit::qword);
  EXPECT_EQ(reopened.byteEndianness(), ByteEndianness::big);
  EXPECT_TRUE(reopened.minimapEnabled());
  EXPECT_TRUE(reopened.rainbowEnabled());
  EXPECT_FALSE(reopened.valueDecorationsEnabled());

  // No value is cached: another settings object over the same store sees a write at once.
  AppSettings other(store);
  other.setTabWidth(8);
  EXPECT_EQ(settings.tabWidth(), 8);
  const EditingPreferences& editing = settings;
  EXPECT_EQ(editing.tabWidth(), 8);
}
