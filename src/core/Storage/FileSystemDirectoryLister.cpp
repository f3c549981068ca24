#include "Storage/FileSystemDirectoryLister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarn {

std::vector<DirectoryEntry> FileSystemDirectoryLister::entries(const std::filesystem::path& in) const {
  int fd = ::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return {};
  }
  std::vector<DirectoryEntry> result;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(folder);
    if (!entry) {
      if (errno != 0) result.clear();  // a listing cut short is a failed listing
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      isDirectory =
          ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    }
    result.push_back({in / entry->d_name, isDirectory});
  }
  ::closedir(folder);
  return result;
}

}  // namespace quarn
