/*
 * Builds a settings store and a custom theme store over two JSON files and hands both to the
 * theme.
 */
#include "support/BenchTheme.h"

#include <filesystem>
#include <memory>

#include "Settings/AppSettings.h"
#include "UI/CustomTheme.h"
#include "UI/Theme.h"
#include "support/BenchFiles.h"

namespace quarn::bench {

void useOwnThemeSettings(const std::string& folderName) {
  const std::filesystem::path folder = benchFolder() / folderName;
  // Made first, so both stores get paths in an existing folder.
  std::filesystem::create_directories(folder);
  auto settings = std::make_shared<AppSettings>(std::make_shared<JSONFileDefaultsStore>(folder / "defaults.json"));
  Theme::useSources(settings, std::make_shared<CustomThemeStore>(folder / "theme.json"));
}

}  // namespace quarn::bench
