/*
 * Supplies the table that ties names to palette members, the light-or-dark test for a background,
 * the system palette and the choice of palette by preset. The system palette is built once from
 * unresolved colours, so the one object serves both appearances. It is also the answer for the
 * custom preset here, while Theme handles that preset itself and passes this palette to the loaded
 * theme as its base.
 */
#include "UI/ThemePalette.h"

namespace quarn {

// Each row pairs two names with a pointer to a member, so code can go through the colours in a
// loop instead of naming each. The two names are equal in the first sixteen rows and differ from
// "stringColor" on, where the second drops the "Color" ending.
const std::array<ThemePalette::Role, 26>& ThemePalette::roles() {
  // The size has to be kept in step with the rows: an extra row fails to compile, but a missing
  // one would be filled in silently with a defaulted entry.
  static const std::array<Role, 26> table = {{
      {"textColor", "textColor", &ThemePalette::textColor},
      {"backgroundColor", "backgroundColor", &ThemePalette::backgroundColor},
      {"gutterTextColor", "gutterTextColor", &ThemePalette::gutterTextColor},
      {"gutterBackgroundColor", "gutterBackgroundColor", &ThemePalette::gutterBackgroundColor},
      {"gutterSeparatorColor", "gutterSeparatorColor", &ThemePalette::gutterSeparatorColor},
      {"selectionColor", "selectionColor", &ThemePalette::selectionColor},
      {"searchMatchColor", "searchMatchColor", &ThemePalette::searchMatchColor},
      {"currentMatchColor", "currentMatchColor", &ThemePalette::currentMatchColor},
      {"diffAddedColor", "diffAddedColor", &ThemePalette::diffAddedColor},
      {"diffRemovedColor", "diffRemovedColor", &ThemePalette::diffRemovedColor},
      {"changeBarModifiedColor", "changeBarModifiedColor", &ThemePalette::changeBarModifiedColor},
      {"changeBarDeletionColor", "changeBarDeletionColor", &ThemePalette::changeBarDeletionColor},
      {"subtleColor", "subtleColor", &ThemePalette::subtleColor},
      {"warningColor", "warningColor", &ThemePalette::warningColor},
      {"infoColor", "infoColor", &ThemePalette::infoColor},
      {"ruleFallbackColor", "ruleFallbackColor", &ThemePalette::ruleFallbackColor},
      {"stringColor", "string", &ThemePalette::stringColor},
      {"numberColor", "number", &ThemePalette::numberColor},
      {"constantColor", "constant", &ThemePalette::constantColor},
      {"keyColor", "key", &ThemePalette::keyColor},
      {"punctuationColor", "punctuation", &ThemePalette::punctuationColor},
      {"commentColor", "comment", &ThemePalette::commentColor},
      {"errorColor", "error", &ThemePalette::errorColor},
      {"keywordColor", "keyword", &ThemePalette::keywordColor},
      {"typeColor", "type", &ThemePalette::typeColor},
      {"functionColor", "function", &ThemePalette::functionColor},
  }};
  return table;
}

ThemeColor ThemePalette::dyn(std::string name, ThemeColor light, ThemeColor dark) {
  return ThemeColor::dynamic(std::move(name), std::move(light), std::move(dark));
}

// Resolves the background under both appearances and answers only when they agree. A fixed colour
// always agrees with itself, while the reference text background is white (luma 1) in light and
// about 0.12 in dark, so it gives nothing. A luma of exactly 0.5 counts as light, and alpha plays
// no part.
std::optional<Appearance> ThemePalette::appearanceNameForBackground(const ThemeColor& background,
                                                                    const SystemColorSource& system) {
  bool darkInLight = background.resolved(Appearance::light, system).luma() < 0.5;
  bool darkInDark = background.resolved(Appearance::dark, system).luma() < 0.5;
  if (darkInLight && darkInDark) return Appearance::dark;
  if (!darkInLight && !darkInDark) return Appearance::light;
  return std::nullopt;
}

const ThemePalette& ThemePalette::system() {
  // The lambda fills the palette before the static is set, so no caller can see it half built, and
  // the reference returned stays valid for the life of the process.
  static const ThemePalette palette = [] {
    auto sys = ThemeColor::system;
    ThemePalette p;
    p.textColor = sys(SystemColor::text);
    p.backgroundColor = sys(SystemColor::textBackground);
    p.gutterTextColor = sys(SystemColor::tertiaryLabel);
    p.gutterBackgroundColor = sys(SystemColor::windowBackground);
    p.gutterSeparatorColor = sys(SystemColor::separator);
    p.selectionColor = sys(SystemColor::selectedTextBackground);
    // The override fixes only the opacity; the hue still comes from the system source at each
    // resolve. The same holds for the three translucent colours below.
    p.searchMatchColor = sys(SystemColor::yellow).withAlpha(0.35);
    p.currentMatchColor = sys(SystemColor::orange).withAlpha(0.55);
    p.diffAddedColor = sys(SystemColor::green).withAlpha(0.18);
    p.diffRemovedColor = sys(SystemColor::red).withAlpha(0.18);
    p.changeBarModifiedColor = sys(SystemColor::blue);
    p.changeBarDeletionColor = sys(SystemColor::red);
    p.subtleColor = sys(SystemColor::tertiaryLabel);
    // The light variant is a fixed, darker tone, since the reference orange is pale for text on
    // white: luma is about 0.42 here against 0.64. The dark variant keeps the system's orange.
    p.warningColor = dyn("system.warning", ThemeColor::hex("b35c00"), sys(SystemColor::orange));
    p.infoColor = sys(SystemColor::blue);
    // Split in the same way: luma is about 0.41 for the light variant, against 0.77 for the
    // reference yellow.
    p.ruleFallbackColor = dyn("system.ruleFallback", ThemeColor::hex("8a6d00"), sys(SystemColor::yellow));
    p.stringColor = sys(SystemColor::green);
    p.numberColor = sys(SystemColor::blue);
    p.constantColor = sys(SystemColor::purple);
    p.keyColor = sys(SystemColor::teal);
    p.punctuationColor = sys(SystemColor::secondaryLabel);
    p.commentColor = sys(SystemColor::gray);
    p.errorColor = sys(SystemColor::red);
    p.keywordColor = sys(SystemColor::pink);
    p.typeColor = sys(SystemColor::teal);
    p.functionColor = sys(SystemColor::orange);
    return p;
  }();
  return palette;
}

// Returns a reference to a shared palette, so a caller that wants to alter colours works on a
// copy.
const ThemePalette& ThemePalette::forPreset(ThemePreset preset) {
  switch (preset) {
    case ThemePreset::system:
    // The custom preset has no colours of its own at this level; the theme file is read in
    // Theme.cpp, which asks here only for the other presets.
    case ThemePreset::custom: return system();
    case ThemePreset::solarized: return solarized();
    case ThemePreset::dracula: return dracula();
    case ThemePreset::gruvbox: return gruvbox();
    case ThemePreset::nightMoon: return nightMoon();
    case ThemePreset::highContrast: return highContrast();
    case ThemePreset::terminal: return terminal();
  }
  // Keeps a value that none of the cases names on a usable palette.
  return system();
}

}  // namespace quarn
