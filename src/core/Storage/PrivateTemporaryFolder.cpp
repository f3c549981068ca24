#include "Storage/PrivateTemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/PrivateDirectory.h"
#include "platform/QuarnError.h"
#include "platform/SystemError.h"
#include "platform/XDGDirectories.h"

namespace quarn::PrivateTemporaryFolder {

std::filesystem::path path() {
  const std::filesystem::path folder = XDG::privateTemporaryDirectory();
  const std::string shown = folder.string();
  if (auto problem = createPrivateDirectory(folder)) {
    throw QuarnError("cannot use the temporary folder " + shown + " (" + *problem + ")");
  }
  // Checked private above; tighten read access through a descriptor that cannot be a link.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw QuarnError("cannot restrict the temporary folder " + shown + " (" + systemErrorText(error) + ")");
  }
  ::close(fd);
  return folder;
}

}  // namespace quarn::PrivateTemporaryFolder
