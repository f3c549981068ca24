#include "platform/PrivateDirectory.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace quarn {

std::optional<std::string> createPrivateDirectory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "mkdir failed: " + systemErrorText(errno);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "lstat failed: " + systemErrorText(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
    return path.filename().string() + " is not a private folder";
  }
  return std::nullopt;
}

std::optional<std::string> createDirectories(const std::filesystem::path& path, mode_t mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return "mkdir failed: " + systemErrorText(EEXIST);
  }
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto problem = createDirectories(parent, mode)) return problem;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return "mkdir failed: " + systemErrorText(errno);
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "mkdir failed: " + systemErrorText(ENOTDIR);
  return std::nullopt;
}

}  // namespace quarn
