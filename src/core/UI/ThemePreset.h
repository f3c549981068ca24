#pragma once
// The palettes the user can choose; the raw value is what the settings store.
#include <array>
#include <optional>
#include <string_view>

#include "Model/RawValue.h"

namespace quarn {

enum class ThemePreset { system, solarized, dracula, gruvbox, nightMoon, highContrast, terminal, custom };

inline constexpr std::array<ThemePreset, 8> kAllThemePresets = {
    ThemePreset::system,    ThemePreset::solarized,    ThemePreset::dracula,  ThemePreset::gruvbox,
    ThemePreset::nightMoon, ThemePreset::highContrast, ThemePreset::terminal, ThemePreset::custom};

std::string_view toString(ThemePreset preset);
// Matches the raw value exactly, letter case included.
template <>
std::optional<ThemePreset> fromString<ThemePreset>(std::string_view raw);

}  // namespace quarn
