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
// $XDG_RUNTIME_DIR; a private folder of the user's session when set.
std::optional<std::filesystem::path> runtimeDirectory();
// "quarn-<uid>" in the temporary folder: the program's per-user private folder there, to be created
// and checked with createPrivateDirectory() before use, never used unchecked.
std::filesystem::path privateTemporaryDirectory();

}  // namespace quarn::XDG
