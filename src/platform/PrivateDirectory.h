#pragma once
// Folders that must belong to the user alone. A folder in a place others can write to (the shared
// temporary folder) could have been planted there first, so it is accepted only when lstat shows a
// real directory, not a link, owned by the user, with no write bit for group or others; and the
// program makes nothing there under a name known in advance.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// Creates the folder with mode 0700 unless it exists, then checks it as above. Returns the problem
// in words ("mkdir failed: ...", "... is not a private folder"), or nothing when the folder is fine.
std::optional<std::string> createPrivateDirectory(const std::filesystem::path& path);

// This process's folder for its temporary files (decompressed copies, staging): a fresh folder
// "quarn-<uid>-XXXXXX" that mkdtemp makes in the temporary folder (XDG::temporaryDirectory()) with
// mode 0700, on first use and again when it is gone or no longer private; removed when the process
// ends, if empty. Nothing when it cannot be made, with the problem in words in `problem`.
std::optional<std::filesystem::path> preparePrivateTemporaryDirectory(std::string* problem = nullptr);

// The folder where the starts of one session meet (the election lock, the socket through which a
// later start hands its files to the running program, ssh's shared connections): "quarn" in
// $XDG_RUNTIME_DIR; when there is none or it cannot be had, "Quarn/runtime-<host>" in the cache
// folder (a cache shared by several hosts must not mix their sockets). Either is the user's own:
// what stands at its name that is not a folder (a link, a file, a pipe) is removed, never followed,
// and the folder made anew; a folder of the user's that others may enter is made 0700, and what
// others own in it removed. Nothing when neither can be had, with the problem in words.
std::optional<std::filesystem::path> preparePrivateRuntimeDirectory(std::string* problem = nullptr);

// Creates the folder and any missing parents with the given mode; an existing folder (or a link to
// one) is fine. Returns the problem in words, naming the folder that could not be made ("mkdir
// <path> failed: File exists" where a file stands at a folder of the path), or nothing on success.
std::optional<std::string> createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

}  // namespace quarn
