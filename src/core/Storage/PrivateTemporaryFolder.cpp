#include "Storage/PrivateTemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "Model/QuarnError.h"
#include "platform/SystemError.h"

namespace quarn::PrivateTemporaryFolder {

std::filesystem::path ensure(const std::filesystem::path& parent) {
  const std::filesystem::path folder = parent / ("quarn-" + std::to_string(::geteuid()));
  const std::string shown = folder.string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw QuarnError("cannot create the temporary folder " + shown + " (" + systemErrorText(errno) + ")");
  }
  // lstat: a symbolic link planted under our name must not redirect our files.
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    throw QuarnError("cannot inspect the temporary folder " + shown + " (" + systemErrorText(errno) + ")");
  }
  const bool isPrivate = S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
                         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!isPrivate) throw QuarnError("the temporary folder " + shown + " is not a private folder of this user");
  if ((status.st_mode & 07777) != 0700) {
    // Ours and not writable by others, but readable: the copies hold document text.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, 0700) != 0) {
      int error = errno;
      if (fd >= 0) ::close(fd);
      throw QuarnError("cannot restrict the temporary folder " + shown + " (" + systemErrorText(error) + ")");
    }
    ::close(fd);
  }
  return folder;
}

std::filesystem::path path() {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error || parent.empty()) parent = "/tmp";
  return ensure(parent);
}

}  // namespace quarn::PrivateTemporaryFolder
