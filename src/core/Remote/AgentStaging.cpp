/*
 * Stages new file contents in a private folder and moves them over a target with rename. A caller
 * builds a StagingFile, writes through its handle, calls syncAndCloseHandle and passes the url to
 * commit, which works from the paths alone and shares no state with the object. commit keeps the
 * target's first stat result and compares against it again before the rename, so an edit noticed
 * meanwhile ends the save. Failed steps throw SaveError, and the StagingFile destructor then
 * clears the folder.
 */
#include "Remote/AgentStaging.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/SystemError.h"

namespace quarn::AgentStaging {

namespace {

[[noreturn]] void failStep(const std::string& step, int error) {
  throw SaveError(step + " failed: " + systemErrorText(error));
}

// A bare name such as "notes.txt" has an empty parent path, which open and mkdir would reject, so
// it becomes ".".
std::string parentFolder(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// The change time is compared as well, so a chmod or a rewrite of equal length counts as a new
// revision. The access time is left out, because merely reading the file must not look like a
// change.
bool sameRevision(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
         a.st_gid == b.st_gid && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// ENODATA means the file has no access list and ENOTSUP that the filesystem keeps none; in both
// cases the mode bits alone decide, so neither is an error.
void makePrivate(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) failStep("Restrict save permissions", errno);
  // An empty access list: remove any inherited one.
  if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
    failStep("Restrict save ACL", errno);
  }
}

// Closes its descriptor when the scope ends, also by an exception. Setting fd to -1 takes the
// descriptor back, as commit does before its own checked close. Copies are barred because two of
// them would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

void copyMetadata(int from, int to) {
  struct stat source {};
  if (::fstat(from, &source) != 0) failStep("Preserve save metadata", errno);
  // The owner goes first: a chown can clear the set-user-ID and set-group-ID bits, and the fchmod
  // after it puts them back.
  if (::fchown(to, source.st_uid, source.st_gid) != 0) failStep("Preserve save metadata", errno);
  if (::fchmod(to, source.st_mode & 07777) != 0) failStep("Preserve save metadata", errno);
  // A null buffer of size 0 asks only for the length, which then sizes the buffer for the real
  // read.
  ssize_t size = ::fgetxattr(from, "system.posix_acl_access", nullptr, 0);
  if (size > 0) {
    std::vector<char> acl(static_cast<size_t>(size));
    size = ::fgetxattr(from, "system.posix_acl_access", acl.data(), acl.size());
    if (size > 0 && ::fsetxattr(to, "system.posix_acl_access", acl.data(), size_t(size), 0) != 0) {
      failStep("Preserve save metadata", errno);
    }
  }
  // Both files are read again, so the comparison rests on what the filesystem holds now. The mask
  // 07777 drops the file type: 0100644 compares as 0644.
  struct stat copied {};
  if (::fstat(to, &copied) != 0 || ::fstat(from, &source) != 0 || copied.st_uid != source.st_uid ||
      copied.st_gid != source.st_gid || (copied.st_mode & 07777) != (source.st_mode & 07777)) {
    throw SaveError("Could not preserve save owner, group, or permissions");
  }
}

}  // namespace

std::string makeUUID() {
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SaveError("getrandom failed: " + systemErrorText(errno));
    }
    filled += size_t(n);
  }
  // The version goes into the high half of byte 6 and the variant into the top two bits of byte 8:
  // 0xF3 becomes 0x43 there, and 0xFF becomes 0xBF.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

StagingFile::StagingFile(const std::string& target) {
  const std::string folder = parentFolder(target);
  // The folder sits beside the target because rename cannot move a file to another filesystem.
  directory_ = folder + "/.quarn-save-" + makeUUID();
  url_ = directory_ + "/contents";
  if (::mkdir(directory_.c_str(), 0700) != 0) {
    throw SaveError("Could not create a temporary file in " + folder + " failed: " + systemErrorText(errno));
  }
  // The destructor does not run for an object whose constructor throws, so the folder made above
  // has to be removed here.
  try {
    Descriptor dir(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) failStep("Open private save directory", errno);
    makePrivate(dir.fd, 0700);
    // Opening relative to the folder's descriptor puts the file in the folder just restricted,
    // even if its path has come to mean something else.
    fd_ = ::openat(dir.fd, "contents", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) failStep("Create private save file", errno);
    makePrivate(fd_, 0600);
  } catch (...) {
    closeHandle();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    throw;
  }
}

StagingFile::~StagingFile() {
  closeHandle();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void StagingFile::syncAndCloseHandle() {
  if (::fsync(fd_) != 0) {
    // Saved first, since the close may overwrite errno.
    int error = errno;
    closeHandle();
    throw SaveError(systemErrorText(error));
  }
  // The member is cleared before the close, so a failed close is not repeated by the destructor on
  // a number that may already belong to another file.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw SaveError(systemErrorText(errno));
}

void StagingFile::closeHandle() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void StagingFile::removeFile() { ::unlink(url_.c_str()); }

void commit(const std::string& tempPath, const std::string& onto) {
  // c_str() would end at the null character, and the save would replace a file with a shorter
  // name.
  if (onto.find('\0') != std::string::npos) throw SaveError("Invalid save path");
  struct stat inspected {};
  bool exists = true;
  if (::lstat(onto.c_str(), &inspected) != 0) {
    if (errno != ENOENT) failStep("Inspect save destination", errno);
    exists = false;
  }
  Descriptor destination;
  struct stat info {};
  if (exists) {
    if (!S_ISREG(inspected.st_mode)) {
      throw SaveError(
          "Atomic save requires a regular file, not a symlink or device. Use Save As with the real target path.");
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO took the file's place after lstat; the
    // comparison below then rejects it.
    destination.fd = ::open(onto.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (destination.fd < 0) failStep("Open save metadata", errno);
    if (::fstat(destination.fd, &info) != 0 || !sameRevision(info, inspected)) {
      throw SaveError("Save destination changed while it was being opened");
    }
  }
  // An existing target must still be the same revision, and an absent one must still be absent. A
  // failed lstat other than ENOENT counts as a change in both cases.
  auto check = [&] {
    struct stat now {};
    int result = ::lstat(onto.c_str(), &now);
    if (exists && (result != 0 || !sameRevision(now, info))) {
      throw SaveError("Save destination changed during the save; it was not replaced");
    }
    if (!exists && !(result != 0 && errno == ENOENT)) {
      throw SaveError("Save destination appeared during the save; it was not replaced");
    }
  };

  Descriptor staging(::open(tempPath.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (staging.fd < 0) failStep("Open save staging file", errno);
  struct stat stagingInfo {};
  // A staging path that is a hard link to the target is refused: rename does nothing when both
  // names lead to one inode.
  if (::fstat(staging.fd, &stagingInfo) != 0 || !S_ISREG(stagingInfo.st_mode) ||
      (exists && stagingInfo.st_dev == info.st_dev && stagingInfo.st_ino == info.st_ino)) {
    throw SaveError("Invalid save staging file");
  }
  check();
  if (exists) copyMetadata(destination.fd, staging.fd);
  if (::fsync(staging.fd) != 0) throw SaveError(systemErrorText(errno));
  int fd = staging.fd;
  staging.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) throw SaveError(systemErrorText(errno));
  // Checked a second time because the flush can take long enough for someone else to write the
  // target.
  check();
  if (::rename(tempPath.c_str(), onto.c_str()) != 0) failStep("rename", errno);
  // The rename itself is an entry in the folder, so the folder is flushed too.
  syncParentFolder(onto);
}

void syncParentFolder(const std::string& path) {
  int fd = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace quarn::AgentStaging
