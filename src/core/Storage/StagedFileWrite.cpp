/*
 * Has the body fill a new file in a private folder, then synchronises, closes and renames it, in
 * that order. A StagingFolder on the stack owns descriptor and folder, so both are released
 * however the call ends. The body must leave the descriptor open, as it is used afterwards.
 */
#include "Storage/StagedFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "Model/QuarnError.h"
#include "platform/SystemError.h"
#include "platform/UUID.h"

namespace quarn {

namespace {

// Call directly after the failing system call, before anything else can change errno.
[[noreturn]] void fail(const std::string& step) { throw QuarnError(step + " failed: " + systemErrorText(errno)); }

struct StagingFolder {
  std::filesystem::path directory;
  std::filesystem::path file;
  int fd = -1;

  ~StagingFolder() {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

}  // namespace

void writeStaged(const std::filesystem::path& destination, const std::function<void(int fd)>& body) {
  struct stat existing {};
  // lstat does not follow a symlink; the rename would replace the link itself, not its target.
  if (::lstat(destination.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      throw QuarnError(
          "Atomic save requires a regular file, not a symlink or device. Use Save As with the real target path.");
    }
  } else if (errno != ENOENT) {
    fail("Inspect save destination");
  }

  const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
  StagingFolder staging;
  // Beside the destination, because rename cannot cross file systems.
  staging.directory = folder / (".quarn-save-" + makeUUIDString());
  staging.file = staging.directory / "contents";
  if (::mkdir(staging.directory.c_str(), 0700) != 0) {
    // Nothing was made, so the destructor must not remove whatever already has this name.
    staging.directory.clear();
    throw QuarnError("Could not create a temporary file in " + folder.string() +
                     " failed: " + systemErrorText(errno));
  }
  staging.fd = ::open(staging.file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (staging.fd < 0) fail("Create private save file");
  if (::fchmod(staging.fd, 0600) != 0) fail("Restrict save permissions");
  // A default ACL of the folder would have been inherited; the file must stay private.
  if (::fremovexattr(staging.fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
    fail("Restrict save ACL");
  }

  body(staging.fd);

  // Data reaches the disk before the rename, or a crash could leave the new name on incomplete
  // content.
  if (::fsync(staging.fd) != 0) fail("fsync");
  const int fd = staging.fd;
  // Given up before closing, so a failed close is not repeated by the destructor.
  staging.fd = -1;
  if (::close(fd) != 0) fail("close");
  if (::rename(staging.file.c_str(), destination.c_str()) != 0) fail("rename");
  // Makes the rename durable; errors are ignored because the new content is already in place.
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

}  // namespace quarn
