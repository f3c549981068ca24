#pragma once
// The user's own palette: "theme.json" in the support folder, a JSON object from palette roles and
// token names to colours ("#rrggbb", "#rrggbbaa", or {"light": ..., "dark": ...}). Whatever the
// file names replaces the base palette's colour for that role; everything else stays.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UI/ThemeColor.h"
#include "UI/ThemePalette.h"

namespace quarn {

struct CustomTheme {
  // Every member of the file that gave a usable colour, also those whose key names no role.
  std::map<std::string, ThemeColor> colors;

  // Nothing when the bytes are not a JSON object or a member's value is neither a string nor an
  // object; members with unusable colours are skipped one by one.
  static std::optional<CustomTheme> parse(std::string_view data);
  // Six or eight hexadecimal digits after an optional "#", with spaces and tabs around allowed.
  static std::optional<ThemeColor> color(std::string_view text);

  // The base with the file's colours laid over it; the appearance follows the resulting
  // background, and the control colours of themed windows are never taken over.
  ThemePalette palette(const ThemePalette& base, const SystemColorSource& system = referenceSystemColor) const;
};

class CustomThemeLoading {
 public:
  virtual ~CustomThemeLoading() = default;
  virtual std::optional<CustomTheme> load() = 0;
};

class CustomThemeStore final : public CustomThemeLoading {
 public:
  explicit CustomThemeStore(std::filesystem::path fileURL);

  // The store of "theme.json" in the given support folder.
  static std::shared_ptr<CustomThemeStore> inFolder(const std::filesystem::path& supportFolder);
  // The commented template written for a user who starts a theme of their own.
  static std::string_view templateText();

  // Reads the file anew on every call; no file, or one that cannot be read, gives nothing.
  std::optional<CustomTheme> load() override;
  // Creates the file from the template when nothing has its name; never replaces or follows
  // anything there, never leaves half a template. Returns the file's location in every case.
  std::filesystem::path writeTemplateIfNeeded();

  const std::filesystem::path fileURL;
};

}  // namespace quarn
