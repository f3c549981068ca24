#pragma once
// The user's folders as the XDG base directory rules name them. A variable that is unset, empty or
// not an absolute path is ignored, as the rules require. Nothing here creates a folder.
#include <filesystem>
#include <optional>

namespace quarn::XDG {

// $HOME, else the home folder of the user's account entry.
std::optional<std::filesystem::path> home();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> configHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> dataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cacheHome();
// $XDG_RUNTIME_DIR; a private folder of the user's session when set.
std::optional<std::filesystem::path> runtimeDirectory();
// The system's temporary folder, shared by every user: $TMPDIR, else /tmp. Nothing is made in it
// under a name known in advance (preparePrivateTemporaryDirectory()).
std::filesystem::path temporaryDirectory();

}  // namespace quarn::XDG
