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
  // Each entry's path made from one string: appending to a copy of the folder's path would copy
  // its parsed parts for every entry, which for a large folder costs more than reading it.
  std::string prefix = in.native();
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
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
    std::string path;
    path.reserve(prefix.size() + std::strlen(entry->d_name));
    path.append(prefix).append(entry->d_name);
    result.push_back({std::filesystem::path(std::move(path)), isDirectory});
  }
  ::closedir(folder);
  return result;
}

}  // namespace quarn
