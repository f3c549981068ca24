/*
 * Turns the loosely typed entries of a defaults store into checked preference values and writes
 * changes back. A getter asks the store for one type, falls back when it gets nothing, and clamps
 * or parses the rest. Most setters store what they are given, so callers depend on the repair done
 * on reading; tab width and outline glyphs are corrected on writing too. The constructor registers
 * defaults for some keys, while the others rely on the fallback in their getter alone.
 */
#include "Settings/AppSettings.h"

#include <algorithm>
#include <cmath>

namespace quarn {

AppSettings::AppSettings(std::shared_ptr<DefaultsStore> defaults) : defaults_(std::move(defaults)) {
  nlohmann::json registered = nlohmann::json::object();
  registered[std::string(kFontNameKey)] = kDefaultFontName;
  registered[std::string(kFontSizeKey)] = kDefaultFontSize;
  registered[std::string(kTabWidthKey)] = kDefaultTabWidth;
  registered[std::string(kInsertSpacesKey)] = false;
  registered[std::string(kThemePresetKey)] = toString(ThemePreset::system);
  registered[std::string(kOutlineGlyphsKey)] = kDefaultOutlineGlyphs;
  // Goes through the member because the parameter was moved from and is null by now.
  defaults_->registerDefaults(registered);
}

std::shared_ptr<AppSettings> AppSettings::shared() {
  // A function-local static is initialised once, even when several threads make the first call;
  // the callers then share one object.
  static const std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>(DefaultsStore::standard());
  return settings;
}

std::string AppSettings::fontName() const {
  return defaults_->string(kFontNameKey).value_or(std::string(kDefaultFontName));
}

void AppSettings::setFontName(const std::string& name) { defaults_->set(kFontNameKey, name); }

double AppSettings::fontSize() const {
  double size = defaults_->number(kFontSizeKey).value_or(0);
  // Zero, negatives, NaN and infinity leave before the clamp, so infinity gives 13 and not 96. A
  // stored 200 gives 96 and a stored 2 gives 6.
  if (!(size > 0) || !std::isfinite(size)) return kDefaultFontSize;
  return std::clamp(size, kMinFontSize, kMaxFontSize);
}

// Stored as given: after setFontSize(200) the store holds 200 and fontSize() returns 96.
void AppSettings::setFontSize(double size) { defaults_->set(kFontSizeKey, size); }

int64_t AppSettings::tabWidth() const {
  int64_t width = defaults_->integer(kTabWidthKey).value_or(0);
  // A positive integer is at least 1 already, so only the upper bound needs enforcing: 40 reads as
  // 16.
  return width > 0 ? std::min(width, kMaxTabWidth) : kDefaultTabWidth;
}

void AppSettings::setTabWidth(int64_t width) {
  // Zero is written as 1 here, whereas a zero already in the store reads as 4.
  defaults_->set(kTabWidthKey, std::clamp<int64_t>(width, 1, kMaxTabWidth));
}

int64_t AppSettings::outlineIndentUnit() const {
  int64_t width = defaults_->integer(kTabWidthKey).value_or(0);
  if (width <= 0) return kDefaultTabWidth;
  int64_t step = std::clamp<int64_t>(width, 2, kMaxTabWidth);
  // Adds 1 to an odd step: 3 becomes 4 and 15 becomes 16. The maximum is even, so rounding up
  // cannot pass it.
  return step + step % 2;
}

bool AppSettings::insertSpaces() const { return defaults_->boolean(kInsertSpacesKey).value_or(false); }

void AppSettings::setInsertSpaces(bool insertSpaces) { defaults_->set(kInsertSpacesKey, insertSpaces); }

ThemePreset AppSettings::themePreset() const {
  auto raw = defaults_->string(kThemePresetKey);
  // A missing entry and a name that fromString rejects both end at the system preset.
  return (raw ? fromString<ThemePreset>(*raw) : std::nullopt).value_or(ThemePreset::system);
}

void AppSettings::setThemePreset(ThemePreset preset) { defaults_->set(kThemePresetKey, toString(preset)); }

std::string AppSettings::outlineGlyphs() const {
  std::string glyphs = defaults_->string(kOutlineGlyphsKey).value_or(std::string());
  // value_or covers only a missing entry, so a stored empty string needs its own test.
  return glyphs.empty() ? std::string(kDefaultOutlineGlyphs) : glyphs;
}

void AppSettings::setOutlineGlyphs(const std::string& glyphs) {
  defaults_->set(kOutlineGlyphsKey, glyphs.empty() ? std::string(kDefaultOutlineGlyphs) : glyphs);
}

std::string AppSettings::terminalType() const {
  std::string type = defaults_->string(kTerminalTypeKey).value_or(std::string());
  // The setter does not check its argument, so this list is what keeps other names from callers.
  if (type == "xterm-256color" || type == "xterm" || type == "vt100") return type;
  return std::string(kDefaultTerminalType);
}

void AppSettings::setTerminalType(const std::string& type) { defaults_->set(kTerminalTypeKey, type); }

ByteRadix AppSettings::byteRadix() const {
  auto raw = defaults_->string(kByteRadixKey);
  return (raw ? fromString<ByteRadix>(*raw) : std::nullopt).value_or(ByteRadix::hexadecimal);
}

void AppSettings::setByteRadix(ByteRadix radix) { defaults_->set(kByteRadixKey, toString(radix)); }

ByteUnit AppSettings::byteUnit() const {
  // A missing entry is looked up as raw value 0; a number with no unit falls back to byte.
  return byteUnitFromRawValue(defaults_->integer(kByteUnitKey).value_or(0)).value_or(ByteUnit::byte);
}

void AppSettings::setByteUnit(ByteUnit unit) { defaults_->set(kByteUnitKey, rawValue(unit)); }

ByteEndianness AppSettings::byteEndianness() const {
  // A missing entry compares unequal and reads as little. The literal must stay equal to what
  // toString gives for big, or a saved choice would not read back.
  return defaults_->string(kByteEndiannessKey) == "big" ? ByteEndianness::big : ByteEndianness::little;
}

void AppSettings::setByteEndianness(ByteEndianness endianness) {
  defaults_->set(kByteEndiannessKey, toString(endianness));
}

bool AppSettings::minimapEnabled() const { return defaults_->boolean(kMinimapEnabledKey).value_or(false); }

// Posts no notification itself; ViewPreferences::toggleMinimap does that after calling its switch.
void AppSettings::setMinimapEnabled(bool enabled) { defaults_->set(kMinimapEnabledKey, enabled); }

bool AppSettings::rainbowEnabled() const { return defaults_->boolean(kRainbowEnabledKey).value_or(false); }

void AppSettings::setRainbowEnabled(bool enabled) { defaults_->set(kRainbowEnabledKey, enabled); }

// ViewPreferences reads the same key with the same fallback; change both together, or the two
// disagree while nothing is stored.
bool AppSettings::valueDecorationsEnabled() const {
  return defaults_->boolean(kValueDecorationsEnabledKey).value_or(true);
}

void AppSettings::setValueDecorationsEnabled(bool enabled) { defaults_->set(kValueDecorationsEnabledKey, enabled); }

}  // namespace quarn
