#pragma once
// The one process-wide source of the editor's look: the editor font and the metrics every text
// view lays out with, the tab width, the palette of the chosen preset, the caret colour and the
// colours of decorations. Views read these plain stored values on every draw; they are computed
// on first use and again by reload(), which then announces "quarn.themeChanged". Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Color/DecorationColor.h"
#include "UI/CustomTheme.h"
#include "UI/ThemeColor.h"
#include "UI/ThemePalette.h"
#include "UI/ThemePreferences.h"
#include "UI/ThemePreset.h"

namespace quarn {

// Application-wide notification names (posted on NotificationCenter::defaultCenter()).
// Posted by Theme::reload(), with no object.
inline constexpr std::string_view kThemeChangedNotification = "quarn.themeChanged";
// View toggles (wrap, change bars, decorations, sticky scroll, chrome); observed by window controllers.
inline constexpr std::string_view kViewPreferencesChangedNotification = "quarn.viewPreferencesChanged";
// A dock panel was shown, hidden or floated, or the panels were cleared.
inline constexpr std::string_view kDockVisibilityChangedNotification = "quarn.dockVisibilityChanged";
// A quiet update check found an update; the feed is the object.
inline constexpr std::string_view kUpdateAvailableNotification = "quarn.updateAvailable";

struct EditorFontMetrics {
  // The family in use: the requested one when it exists and is fixed-pitch, else the system's
  // fixed font.
  std::string family;
  double pointSize = 13;
  // The full line box (ascent + descent + leading) rounded up to a whole unit.
  double lineHeight = 0;
  // The advance of "0".
  double charWidth = 0;
  friend bool operator==(const EditorFontMetrics&, const EditorFontMetrics&) = default;
};

// A font of the system's own (proportional) family; the interface turns it into a real font.
struct ProseFont {
  enum class Weight { regular, semibold };
  double pointSize = 13;
  Weight weight = Weight::regular;
  friend bool operator==(const ProseFont&, const ProseFont&) = default;
};

// Turns a requested family and size into the font in use and its metrics. The interface installs
// one that measures the real font.
using EditorFontMeasurer = std::function<EditorFontMetrics(const std::string& name, double pointSize)>;

class Theme {
 public:
  Theme() = delete;

  static const EditorFontMetrics& editorFont();
  static double lineHeight();
  static double charWidth();
  // The stored tab width when positive, at most 16; else 4.
  static int64_t tabWidth();
  static ThemePreset currentPreset();
  // Valid until the next reload().
  static const ThemePalette& palette();
  // The brand blue, whatever the preset or the theme file say.
  static const ThemeColor& caretColor();
  // Reads the palette at the time of the call: keep a colour only until "quarn.themeChanged".
  static ThemeColor color(const DecorationColor& color);

  // The font of a Markdown heading: semibold, 24, 20, 17, 15, 13 or 12 points for levels 1 to 6
  // (levels clamped into 1...6), scaled with the editor font (its point size / 13).
  static ProseFont proseHeadingFont(int level);

  // Recomputes font, metrics, tab width, preset and palette from the preferences and the theme file,
  // then posts "quarn.themeChanged", also when nothing changed.
  static void reload();

  // Nothing until useSources() gave one.
  static std::shared_ptr<CustomThemeLoading> customThemeLoader();
  // Where the preferences and the custom theme come from: the application passes its settings and
  // the theme file of its support folder at start. Until then the settings' defaults and no theme
  // file. Takes effect at the next reload() (or first use).
  static void useSources(std::shared_ptr<const ThemePreferences> preferences,
                         std::shared_ptr<CustomThemeLoading> loader);
  // Installs the font measurer and measures the current font with it at once (without posting).
  static void setFontMeasurer(EditorFontMeasurer measurer);
  // Without a measurer (headless use): the requested family in the usual monospace proportions.
  static EditorFontMetrics estimatedFontMetrics(const std::string& name, double pointSize);
};

}  // namespace quarn
