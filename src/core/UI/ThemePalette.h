#pragma once
// Every colour the editor paints with: sixteen interface roles, ten token colours, and how windows
// and their controls should look around the editor. Palettes are built once and only read; the
// fixed ones are shared for the life of the process.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "UI/ThemeColor.h"
#include "UI/ThemePreset.h"

namespace quarn {

struct ThemePalette {
  ThemeColor textColor;
  ThemeColor backgroundColor;
  ThemeColor gutterTextColor;
  // Also the background of themed windows.
  ThemeColor gutterBackgroundColor;
  ThemeColor gutterSeparatorColor;
  ThemeColor selectionColor;
  ThemeColor searchMatchColor;
  ThemeColor currentMatchColor;
  ThemeColor diffAddedColor;
  ThemeColor diffRemovedColor;
  ThemeColor changeBarModifiedColor;
  ThemeColor changeBarDeletionColor;
  ThemeColor subtleColor;
  ThemeColor warningColor;
  ThemeColor infoColor;
  ThemeColor ruleFallbackColor;
  ThemeColor stringColor;
  ThemeColor numberColor;
  ThemeColor constantColor;
  ThemeColor keyColor;
  ThemeColor punctuationColor;
  ThemeColor commentColor;
  ThemeColor errorColor;
  ThemeColor keywordColor;
  ThemeColor typeColor;
  ThemeColor functionColor;
  // The appearance the whole application takes; none follows the system.
  std::optional<Appearance> appearanceName;
  // Input fields of themed windows are restyled only when both are present; labels need only the
  // chrome text colour.
  std::optional<ThemeColor> controlBackgroundColor;
  std::optional<ThemeColor> chromeTextColor;

  // The 26 colour roles in palette order, with the key that sets each in the custom theme file.
  struct Role {
    std::string_view fieldName;
    std::string_view themeFileKey;
    ThemeColor ThemePalette::*field;
  };
  static const std::array<Role, 26>& roles();

  // Follows the system's light and dark appearance through its semantic colours.
  static const ThemePalette& system();
  static const ThemePalette& solarized();
  static const ThemePalette& dracula();
  static const ThemePalette& gruvbox();
  static const ThemePalette& nightMoon();
  static const ThemePalette& highContrast();
  static const ThemePalette& terminal();
  // The fixed palette of a preset; the custom preset has none and gives the system palette.
  static const ThemePalette& forPreset(ThemePreset preset);

  static ThemeColor dyn(std::string name, ThemeColor light, ThemeColor dark);

  // Dark under both appearances (luma below 0.5) gives dark, light under both gives light; a
  // background that changes with the appearance gives none, so the system's appearance holds.
  static std::optional<Appearance> appearanceNameForBackground(const ThemeColor& background,
                                                               const SystemColorSource& system = referenceSystemColor);

  friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

}  // namespace quarn
