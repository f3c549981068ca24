#pragma once
// Typed access to the user's preferences. Each key has exactly one accessor here, and that accessor
// owns the key's default and clamp, so a missing, malformed or out-of-range stored value never
// reaches the rest of the editor. Nothing is cached: every read goes to the defaults store, so a
// value written by one window is what every other reader sees next.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Editing/EditingPreferences.h"
#include "Lenses/ByteLensPreferences.h"
#include "Rendering/MinimapPreferences.h"
#include "UI/ThemePreferences.h"
#include "UI/ThemePreset.h"
#include "platform/DefaultsStore.h"

namespace quarn {

class AppSettings final : public EditingPreferences,
                          public MinimapPreferences,
                          public ByteLensPreferences,
                          public ThemePreferences {
 public:
  static constexpr std::string_view kFontNameKey = "settings.fontName";
  static constexpr std::string_view kFontSizeKey = "settings.fontSize";
  static constexpr std::string_view kTabWidthKey = "settings.tabWidth";
  static constexpr std::string_view kInsertSpacesKey = "settings.insertSpaces";
  static constexpr std::string_view kThemePresetKey = "settings.themePreset";
  static constexpr std::string_view kOutlineGlyphsKey = "settings.outlineGlyphs";
  static constexpr std::string_view kTerminalTypeKey = "settings.terminalType";
  static constexpr std::string_view kByteRadixKey = "settings.byteRadix";
  static constexpr std::string_view kByteUnitKey = "settings.byteUnit";
  static constexpr std::string_view kByteEndiannessKey = "settings.byteEndianness";
  static constexpr std::string_view kMinimapEnabledKey = "minimapEnabled";
  static constexpr std::string_view kRainbowEnabledKey = "rainbowEnabled";
  static constexpr std::string_view kValueDecorationsEnabledKey = "valueDecorationsEnabled";

  static constexpr std::string_view kDefaultFontName = "Menlo";
  static constexpr double kDefaultFontSize = 13.0;
  static constexpr double kMinFontSize = 6.0;
  static constexpr double kMaxFontSize = 96.0;
  static constexpr int64_t kDefaultTabWidth = 4;
  static constexpr int64_t kMaxTabWidth = 16;
  // U+25B8 U+2022 U+25E6 U+2023 U+00B7.
  static constexpr std::string_view kDefaultOutlineGlyphs = "\u25B8\u2022\u25E6\u2023\u00B7";
  static constexpr std::string_view kDefaultTerminalType = "xterm-256color";

  // Registers the defaults of the font name, font size, tab width, insert spaces, theme preset and
  // outline glyphs in the store.
  explicit AppSettings(std::shared_ptr<DefaultsStore> defaults);

  // The application's settings over DefaultsStore::standard(), created on first use.
  static std::shared_ptr<AppSettings> shared();

  std::string fontName() const override;
  void setFontName(const std::string& name);
  // Positive and finite stored sizes clamped to 6...96; anything else reads as 13.
  double fontSize() const override;
  void setFontSize(double size);
  // 1...16; zero, negative or missing reads as 4. Writes are clamped to 1...16.
  int64_t tabWidth() const override;
  void setTabWidth(int64_t width);
  // The outline step: the tab width raised to an even number in 2...16; 4 without a stored width.
  int64_t outlineIndentUnit() const;
  bool insertSpaces() const override;
  void setInsertSpaces(bool insertSpaces);
  ThemePreset themePreset() const override;
  void setThemePreset(ThemePreset preset);
  // An empty string reads, and is written, as the default glyphs.
  std::string outlineGlyphs() const;
  void setOutlineGlyphs(const std::string& glyphs);
  // Exactly "xterm-256color", "xterm" or "vt100"; anything else reads as "xterm-256color".
  std::string terminalType() const;
  void setTerminalType(const std::string& type);

  ByteRadix byteRadix() const override;
  void setByteRadix(ByteRadix radix) override;
  ByteUnit byteUnit() const override;
  void setByteUnit(ByteUnit unit) override;
  ByteEndianness byteEndianness() const override;
  void setByteEndianness(ByteEndianness endianness) override;

  bool minimapEnabled() const override;
  void setMinimapEnabled(bool enabled) override;

  // Bracket colours of JSON documents; off when not stored.
  bool rainbowEnabled() const;
  void setRainbowEnabled(bool enabled);
  // Recognised values (colours, time stamps, links, ...); on when not stored.
  bool valueDecorationsEnabled() const;
  void setValueDecorationsEnabled(bool enabled);

 private:
  std::shared_ptr<DefaultsStore> defaults_;
};

}  // namespace quarn
