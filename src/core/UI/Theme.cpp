/*
 * Computes the editor's look from replaceable sources and keeps the result in one process-wide set
 * of values. The sources sit behind a mutex and are copied out before use, while the computed
 * values have no lock and are read directly by the getters. New preferences or a new loader leave
 * values already computed alone until a reload, whereas a new measurer replaces the font at once.
 */
#include "UI/Theme.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "UI/QuarnIcon.h"
#include "platform/NotificationCenter.h"

namespace quarn {

namespace {

struct Sources {
  std::mutex mutex;
  std::shared_ptr<const ThemePreferences> preferences = std::make_shared<StaticThemePreferences>();
  std::shared_ptr<CustomThemeLoading> loader;
  EditorFontMeasurer measurer;
};

// Allocated once and never deleted, so it can still be used while other static objects are being
// destroyed.
Sources& sources() {
  static Sources* instance = new Sources;
  return *instance;
}

// Hands out a shared pointer, so the lock covers only the copy and the object stays alive for the
// caller even if useSources() replaces it meanwhile.
std::shared_ptr<const ThemePreferences> preferences() {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  return s.preferences;
}

std::shared_ptr<CustomThemeLoading> loader() {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  return s.loader;
}

EditorFontMeasurer measurer() {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  return s.measurer;
}

EditorFontMetrics makeFont() {
  auto current = preferences();
  double size = current->fontSize();
  std::string name = current->fontName();
  if (auto measure = measurer()) return measure(name, size);
  return Theme::estimatedFontMetrics(name, size);
}

// Only the custom preset consults the loader. With no loader, or when it yields no theme, the
// system palette is used; a loaded theme is given that same palette to build on.
ThemePalette makePalette(ThemePreset preset) {
  if (preset != ThemePreset::custom) return ThemePalette::forPreset(preset);
  auto custom = loader();
  auto theme = custom ? custom->load() : std::nullopt;
  if (!theme) return ThemePalette::system();
  return theme->palette(ThemePalette::system());
}

struct Values {
  EditorFontMetrics font;
  int64_t tabWidth = 4;
  ThemePreset preset = ThemePreset::system;
  ThemePalette palette;
};

// Every value is computed together on first use, so a reload can never be overwritten by a late
// first use.
Values& values() {
  // Nothing run in this initialiser may call values(), an installed measurer included: re-entering
  // a static's initialisation is undefined behaviour.
  static Values* instance = [] {
    auto* v = new Values;
    v->font = makeFont();
    v->tabWidth = preferences()->tabWidth();
    v->preset = preferences()->themePreset();
    v->palette = makePalette(v->preset);
    return v;
  }();
  return *instance;
}

const std::array<ThemeColor, 6>& nestingColors() {
  static const std::array<ThemeColor, 6> colors = {
      ThemeColor::system(SystemColor::blue),   ThemeColor::system(SystemColor::orange),
      ThemeColor::system(SystemColor::green),  ThemeColor::system(SystemColor::pink),
      ThemeColor::system(SystemColor::purple), ThemeColor::system(SystemColor::teal)};
  return colors;
}

}  // namespace

const EditorFontMetrics& Theme::editorFont() { return values().font; }

double Theme::lineHeight() { return values().font.lineHeight; }

double Theme::charWidth() { return values().font.charWidth; }

int64_t Theme::tabWidth() { return values().tabWidth; }

ThemePreset Theme::currentPreset() { return values().preset; }

const ThemePalette& Theme::palette() { return values().palette; }

const ThemeColor& Theme::caretColor() { return QuarnIcon::quarnBlue(); }

ThemeColor Theme::color(const DecorationColor& color) {
  const ThemePalette& p = palette();
  switch (color.kind) {
    // The remainder of a negative depth is negative in C++, so 6 is added before the second
    // remainder: depth -1 gives index 5 (teal), and depth 7 gives index 1 (orange).
    case DecorationColor::Kind::nesting: return nestingColors()[size_t(((color.depth % 6) + 6) % 6)];
    case DecorationColor::Kind::literal: return ThemeColor::srgb(color.literal);
    case DecorationColor::Kind::link: return ThemeColor::system(SystemColor::link);
    case DecorationColor::Kind::subtle: return p.subtleColor;
    case DecorationColor::Kind::error: return p.errorColor;
    case DecorationColor::Kind::warning: return p.warningColor;
    case DecorationColor::Kind::info: return p.infoColor;
    case DecorationColor::Kind::ruleFallback: return p.ruleFallbackColor;
  }
  return p.subtleColor;
}

void Theme::reload() {
  // The values are overwritten in place, so references handed out earlier now see the new
  // contents. The preset is stored before the palette made from it, and the notification goes last
  // so that observers read the finished set.
  Values& v = values();
  v.font = makeFont();
  v.tabWidth = preferences()->tabWidth();
  v.preset = preferences()->themePreset();
  v.palette = makePalette(v.preset);
  NotificationCenter::defaultCenter().post(kThemeChangedNotification);
}

std::shared_ptr<CustomThemeLoading> Theme::customThemeLoader() { return loader(); }

void Theme::useSources(std::shared_ptr<const ThemePreferences> preferences,
                       std::shared_ptr<CustomThemeLoading> loader) {
  Sources& s = sources();
  std::lock_guard lock(s.mutex);
  // A null argument becomes the defaults because users of preferences() call through the pointer
  // unchecked. The loader may stay null, since makePalette() tests it.
  s.preferences = preferences ? std::move(preferences) : std::make_shared<StaticThemePreferences>();
  s.loader = std::move(loader);
}

void Theme::setFontMeasurer(EditorFontMeasurer measurer) {
  {
    // The inner scope frees the mutex before makeFont(), which locks it again through
    // preferences() and measurer(); a std::mutex can't be locked twice by one thread.
    Sources& s = sources();
    std::lock_guard lock(s.mutex);
    s.measurer = std::move(measurer);
  }
  values().font = makeFont();
}

ProseFont Theme::proseHeadingFont(int level) {
  static constexpr double sizes[] = {24, 20, 17, 15, 13, 12};
  // Clamping keeps the index inside the table: level 0 counts as 1 and level 9 as 6. Level 2 with
  // a 26-point editor font gives 20 * 26 / 13 = 40 points.
  double size = sizes[std::clamp(level, 1, 6) - 1];
  return ProseFont{size * editorFont().pointSize / 13, ProseFont::Weight::semibold};
}

EditorFontMetrics Theme::estimatedFontMetrics(const std::string& name, double pointSize) {
  // At 13 points the line height is 15.6 rounded up to 16, and the character width is 7.8.
  return EditorFontMetrics{name, pointSize, std::ceil(pointSize * 1.2), pointSize * 0.6};
}

}  // namespace quarn
