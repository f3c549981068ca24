#pragma once
// The folder of the user's own files (custom theme, keymap, highlight rules, downloaded updates):
// $XDG_DATA_HOME/Quarn, by default ~/.local/share/Quarn. When that cannot be made, a folder private
// to the user takes its place ($XDG_RUNTIME_DIR/Quarn, else Quarn inside the program's checked
// per-user folder in the temporary folder), never the shared temporary folder itself, nor a
// per-user folder there that fails the check (somebody else may have made it).
#include <filesystem>
#include <optional>
#include <string>

namespace quarn::SupportDirectory {

// Computed on every call; not created (only the checked per-user temporary folder may be, when it
// is the fallback). When no private folder can be had, a path under "/nonexistent".
std::filesystem::path url();
// The folder, created when missing (mode 0700); nothing when no folder can be made, with the
// problem in words.
std::optional<std::filesystem::path> prepare(std::string* problem = nullptr);

}  // namespace quarn::SupportDirectory
