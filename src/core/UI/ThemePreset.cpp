/*
 * Writes a preset as text and reads it back; reading compares the text with toString of each
 * listed preset, so the spellings stand in one place.
 */
#include "UI/ThemePreset.h"

namespace quarn {

std::string_view toString(ThemePreset preset) {
  switch (preset) {
    case ThemePreset::system: return "system";
    case ThemePreset::solarized: return "solarized";
    case ThemePreset::dracula: return "dracula";
    case ThemePreset::gruvbox: return "gruvbox";
    case ThemePreset::nightMoon: return "nightMoon";
    case ThemePreset::highContrast: return "highContrast";
    case ThemePreset::terminal: return "terminal";
    case ThemePreset::custom: return "custom";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "system";
}

template <>
std::optional<ThemePreset> fromString<ThemePreset>(std::string_view raw) {
  for (ThemePreset preset : kAllThemePresets) {
    if (toString(preset) == raw) return preset;
  }
  return std::nullopt;
}

}  // namespace quarn
