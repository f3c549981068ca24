/*
 * Renames a file to a timestamped name beside it, trying further suffixes while the name is taken,
 * up to 100 names in all.
 */
#include "platform/SetAside.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace quarn {

std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& file, int* error, std::time_t now) {
  char stamp[24];
  auto end = std::to_chars(stamp, stamp + sizeof stamp, int64_t(now)).ptr;
  const std::string base = file.string() + ".corrupt-" + std::string(stamp, end);
  // Starts as EEXIST so that the loop is entered; any other errno ends it at once, since another
  // name would not help.
  int failure = EEXIST;
  for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
    // The first try has no suffix, the second ends in "-2" and the last in "-100".
    const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
    int moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace flag: look before renaming.
      struct stat existing {};
      if (::lstat(target.c_str(), &existing) == 0) {
        errno = EEXIST;
      } else {
        moved = ::rename(file.c_str(), target.c_str());
      }
    }
    if (moved == 0) return std::filesystem::path(target);
    failure = errno;
  }
  if (error) *error = failure;
  return std::nullopt;
}

}  // namespace quarn
