#include "platform/PrivateDirectory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"
#include "platform/XDGDirectories.h"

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

namespace {

// Created when missing, checked private, and owner-only through a descriptor that cannot be a link.
std::optional<std::filesystem::path> preparePrivate(const std::filesystem::path& folder, const std::string& what,
                                                    std::string* problem) {
  const std::string shown = folder.string();
  if (auto failure = createPrivateDirectory(folder)) {
    if (problem) *problem = "cannot use the " + what + " " + shown + " (" + *failure + ")";
    return std::nullopt;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (problem) *problem = "cannot restrict the " + what + " " + shown + " (" + systemErrorText(error) + ")";
    return std::nullopt;
  }
  ::close(fd);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> preparePrivateTemporaryDirectory(std::string* problem) {
  // Checked private; read access is tightened too, as the folder holds document text.
  return preparePrivate(XDG::privateTemporaryDirectory(), "temporary folder", problem);
}

std::optional<std::filesystem::path> preparePrivateRuntimeDirectory(std::string* problem) {
  if (auto runtime = XDG::runtimeDirectory()) return preparePrivate(*runtime / "quarn", "runtime folder", problem);
  return preparePrivateTemporaryDirectory(problem);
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
