#pragma once
// Keeping a file the program cannot use (a damaged settings or rules file) before it would be
// replaced: the file is renamed beside itself to "<name>.corrupt-<seconds since 1970>", with "-2",
// "-3" ... added while that name is taken. Nothing is ever replaced: the rename refuses an existing
// name (RENAME_NOREPLACE, or a look first on file systems without it).
#include <ctime>
#include <filesystem>
#include <optional>

namespace quarn {

// The name the file now has; nothing when it could not be renamed, with the errno in `error`.
std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& file, int* error = nullptr,
                                                  std::time_t now = std::time(nullptr));

}  // namespace quarn
