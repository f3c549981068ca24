#pragma once
// The theme of the benchmarks that draw: the default theme over settings in a folder of the
// program's own under the benchmark folder, so no run reads or writes the user's.
#include <string>

namespace quarn::bench {

// Points the theme at benchFolder()/folderName; the caller installs the editor font and reloads.
void useOwnThemeSettings(const std::string& folderName);

}  // namespace quarn::bench
