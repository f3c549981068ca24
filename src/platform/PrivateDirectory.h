#pragma once
// Folders that must belong to the user alone. A folder in a place others can write to (the shared
// temporary folder) could have been planted there first, so it is accepted only when lstat shows a
// real directory, not a link, owned by the user, with no write bit for group or others.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// Creates the folder with mode 0700 unless it exists, then checks it as above. Returns the problem
// in words ("mkdir failed: ...", "... is not a private folder"), or nothing when the folder is fine.
std::optional<std::string> createPrivateDirectory(const std::filesystem::path& path);

// The program's per-user folder in the temporary folder (XDG::privateTemporaryDirectory()): created
// when missing, checked as above, and made 0700 when it is ours but others may read it (it holds
// document text). Nothing when it cannot be used, with the problem in words in `problem`.
std::optional<std::filesystem::path> preparePrivateTemporaryDirectory(std::string* problem = nullptr);

// The program's folder for what lives only as long as the user's session (lock files, the socket
// through which a later start hands its files to the running program): "quarn" in
// $XDG_RUNTIME_DIR, else the per-user folder in the temporary folder above. Created when missing,
// checked as above and made 0700. Nothing when it cannot be used, with the problem in words.
std::optional<std::filesystem::path> preparePrivateRuntimeDirectory(std::string* problem = nullptr);

// Creates the folder and any missing parents with the given mode; an existing folder (or a link to
// one) is fine. Returns the problem in words, or nothing on success.
std::optional<std::string> createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

}  // namespace quarn
