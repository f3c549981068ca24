/*
 * Turns a JSON object of colours into a palette laid over a base one. The file's bytes go to
 * parse, which passes each member through colorOfMember to color and collects what proves usable
 * in a map; palette later applies that map role by role. The store adds only the file access and
 * keeps no parsed theme between calls, so a load depends on nothing but the path and what the disk
 * holds.
 */
#include "UI/CustomTheme.h"

#include <sys/stat.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/PrivateDirectory.h"
#include "platform/RegularFile.h"

namespace quarn {

namespace {

// Bytes of the Unicode space separators (category Zs) in UTF-8, and the tab.
constexpr std::string_view kSpaceSeparators[] = {
    " ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};

// Takes off one separator as a whole UTF-8 sequence and tells whether it did, so the caller
// repeats it until it returns false.
bool dropSpaceAtFront(std::string_view& text) {
  for (std::string_view space : kSpaceSeparators) {
    if (text.starts_with(space)) {
      text.remove_prefix(space.size());
      return true;
    }
  }
  return false;
}

// Matches complete sequences from the end, so the last byte of some other character is never cut
// off just because a separator ends in the same byte.
bool dropSpaceAtBack(std::string_view& text) {
  for (std::string_view space : kSpaceSeparators) {
    if (text.ends_with(space)) {
      text.remove_suffix(space.size());
      return true;
    }
  }
  return false;
}

// A string gives one colour for both appearances. An object gives a dynamic colour only when both
// variants are usable; with one it serves both appearances, and with none the result is empty.
std::optional<ThemeColor> colorOfMember(const std::string& key, const nlohmann::json& value) {
  if (value.is_string()) return CustomTheme::color(value.get_ref<const std::string&>());
  auto variant = [&](const char* name) -> std::optional<ThemeColor> {
    auto found = value.find(name);
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return CustomTheme::color(found->get_ref<const std::string&>());
  };
  std::optional<ThemeColor> light = variant("light");
  std::optional<ThemeColor> dark = variant("dark");
  // The key becomes part of the name, "custom.string" for "string", so dynamic colours of
  // different members are named apart.
  if (light && dark) return ThemePalette::dyn("custom." + key, *light, *dark);
  if (light) return light;
  return dark;
}

// Has to be valid JSON, as parse reads it back like any user's file. JSON has no comments, so the
// note is a string member: parse accepts its type, color rejects its text, and it ends up setting
// nothing.
constexpr std::string_view kTemplate = R"TEMPLATE({
  "_comment": "Quarn custom theme. Each color is \"#rrggbb\" / \"#rrggbbaa\", or {\"light\":\"#..\",\"dark\":\"#..\"}. Any key may be omitted to keep the System color. Select Settings ▸ Theme ▸ Custom. The caret stays brand blue and isn't themable.",

  "textColor": { "light": "#1a1a1a", "dark": "#e6e6e6" },
  "backgroundColor": { "light": "#ffffff", "dark": "#1e1e1e" },
  "gutterTextColor": "#808080",
  "gutterBackgroundColor": { "light": "#f4f4f4", "dark": "#262626" },
  "gutterSeparatorColor": "#3a3a3a",
  "selectionColor": "#3a5fcd55",
  "searchMatchColor": "#ffcc0059",
  "currentMatchColor": "#ff950099",

  "string": "#50fa7b",
  "number": "#bd93f9",
  "constant": "#bd93f9",
  "key": "#8be9fd",
  "punctuation": "#888888",
  "comment": "#6272a4",
  "error": "#ff5555",
  "keyword": "#ff79c6",
  "type": "#8be9fd",
  "function": "#ffb86c"
})TEMPLATE";

}  // namespace

// Reads red, green, blue and then alpha, the last being 1 when only six digits are given.
// "#3a5fcd55" has the alpha 0x55, which is 85 / 255 or a third.
std::optional<ThemeColor> CustomTheme::color(std::string_view text) {
  while (dropSpaceAtFront(text)) {
  }
  while (dropSpaceAtBack(text)) {
  }
  // Only one "#" is dropped: "##112233" leaves seven characters and fails the length test below.
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  // Checked up front because from_chars stops quietly at the first character that is no digit and
  // its result is not looked at here. Eight digits just fill the 32 bits of value, so it cannot
  // overflow.
  if (text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return std::nullopt;
  uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.size() == 6) {
    return ThemeColor::srgb(double((value >> 16) & 255) / 255, double((value >> 8) & 255) / 255,
                            double(value & 255) / 255, 1);
  }
  return ThemeColor::srgb(double(value >> 24) / 255, double((value >> 16) & 255) / 255,
                          double((value >> 8) & 255) / 255, double(value & 255) / 255);
}

std::optional<CustomTheme> CustomTheme::parse(std::string_view data) {
  // With exceptions off, malformed text yields a discarded value, which is not an object either,
  // so the next test covers both cases.
  nlohmann::json root = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;
  CustomTheme theme;
  for (const auto& [key, value] : root.items()) {
    if (!value.is_string() && !value.is_object()) return std::nullopt;
    if (auto color = colorOfMember(key, value)) theme.colors.insert_or_assign(key, *color);
  }
  return theme;
}

// Walks the palette's roles and not the file's members, so keys that match no role stay in colors
// without effect here.
ThemePalette CustomTheme::palette(const ThemePalette& base, const SystemColorSource& system) const {
  ThemePalette result = base;
  for (const ThemePalette::Role& role : ThemePalette::roles()) {
    auto found = colors.find(std::string(role.themeFileKey));
    if (found != colors.end()) result.*role.field = found->second;
  }
  // Must follow the loop, since it judges the background after the file's colour has replaced the
  // base's.
  result.appearanceName = ThemePalette::appearanceNameForBackground(result.backgroundColor, system);
  // The copy of the base may carry these two, so they are cleared in the result.
  result.controlBackgroundColor.reset();
  result.chromeTextColor.reset();
  return result;
}

CustomThemeStore::CustomThemeStore(std::filesystem::path fileURL) : fileURL(std::move(fileURL)) {}

std::shared_ptr<CustomThemeStore> CustomThemeStore::inFolder(const std::filesystem::path& supportFolder) {
  return std::make_shared<CustomThemeStore>(supportFolder / "theme.json");
}

std::string_view CustomThemeStore::templateText() { return kTemplate; }

// A missing file and one that parse rejects give the same empty result; a caller cannot tell them
// apart.
std::optional<CustomTheme> CustomThemeStore::load() {
  auto contents = readRegularFile(fileURL);
  if (!contents) return std::nullopt;
  return CustomTheme::parse(*contents);
}

std::filesystem::path CustomThemeStore::writeTemplateIfNeeded() {
  struct stat info {};
  // A name that is taken (even by a dangling link) is left alone; failures are not reported,
  // the caller opens whatever is there.
  if (::lstat(fileURL.c_str(), &info) == 0) return fileURL;
  // A bare file name has no parent, and then there is no folder to create.
  if (fileURL.has_parent_path()) createDirectories(fileURL.parent_path(), 0700);
  createFileAtomically(fileURL, kTemplate, 0644);
  return fileURL;
}

}  // namespace quarn
