#pragma once
// What the theme reads from the user's settings: the editor font, the tab width and the preset.
#include <cstdint>
#include <string>
#include <utility>

#include "UI/ThemePreset.h"

namespace quarn {

class ThemePreferences {
 public:
  virtual ~ThemePreferences() = default;
  virtual std::string fontName() const = 0;
  // Positive and finite, within what the settings allow.
  virtual double fontSize() const = 0;
  // 1...16.
  virtual int64_t tabWidth() const = 0;
  virtual ThemePreset themePreset() const = 0;
};

// Fixed preferences, the settings' own defaults unless told otherwise: for a theme that has not been
// given the application's settings.
struct StaticThemePreferences final : ThemePreferences {
  explicit StaticThemePreferences(std::string fontName = "Menlo", double fontSize = 13, int64_t tabWidth = 4,
                                  ThemePreset themePreset = ThemePreset::system)
      : fontName_(std::move(fontName)), fontSize_(fontSize), tabWidth_(tabWidth), themePreset_(themePreset) {}
  std::string fontName() const override { return fontName_; }
  double fontSize() const override { return fontSize_; }
  int64_t tabWidth() const override { return tabWidth_; }
  ThemePreset themePreset() const override { return themePreset_; }

  std::string fontName_;
  double fontSize_;
  int64_t tabWidth_;
  ThemePreset themePreset_;
};

}  // namespace quarn
