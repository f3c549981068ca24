#include "Persistence/AtomicSaver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "Storage/LocalFileProvider.h"
#include "platform/SystemCalls.h"
#include "platform/SystemError.h"
#include "platform/UUID.h"

namespace quarn::AtomicSaver {

// A staging folder and its file, both open. The folder's descriptor carries the lock that marks the
// folder as in use for as long as the staging file lives.
struct detail::CreatedStaging {
  std::filesystem::path directory;
  int folderFD = -1;
  int fileFD = -1;
};

namespace {

using detail::CreatedStaging;

constexpr const char* kAppeared = "Save destination appeared during the save; it was not replaced";

[[noreturn]] void fail(const std::string& step, int error) {
  throw SaveError(step + " failed: " + systemErrorText(error));
}

bool containsNul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::filesystem::path folderOf(const std::filesystem::path& destination) {
  std::filesystem::path folder = destination.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// The existing destination, held open read-only, with its status at the time it was opened.
class Destination {
 public:
  explicit Destination(const std::filesystem::path& url) : url(url) {
    if (containsNul(url)) throw SaveError("Invalid save path");
    struct stat linkStatus {};
    if (sys::lstat(url.c_str(), &linkStatus) != 0) {
      if (errno == ENOENT) return;
      fail("Inspect save destination", errno);
    }
    if (!S_ISREG(linkStatus.st_mode)) throw SaveError(kNotRegularFile);
    int fd = sys::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("Open save metadata", errno);
    handle_.emplace(fd);
    struct stat opened {};
    if (sys::fstat(fd, &opened) != 0 || !sameRevision(opened, linkStatus)) {
      handle_.reset();
      throw SaveError("Save destination changed while it was being opened");
    }
    info_ = opened;
  }

  bool existed() const { return info_.has_value(); }
  int fileDescriptor() const { return handle_ ? handle_->fileDescriptor() : -1; }
  const std::optional<struct stat>& info() const { return info_; }

  // Fails when the destination is no longer what it was when it was opened.
  void validate() const {
    struct stat now {};
    int result = sys::lstat(url.c_str(), &now);
    int error = result == 0 ? 0 : errno;
    if (info_) {
      if (result != 0 || !sameRevision(now, *info_)) {
        throw SaveError("Save destination changed during the save; it was not replaced");
      }
    } else if (result == 0 || error != ENOENT) {
      throw SaveError(kAppeared);
    }
  }

  const std::filesystem::path url;

 private:
  std::optional<FileHandle> handle_;
  std::optional<struct stat> info_;
};

// Makes the rename itself durable. A folder that cannot be opened cannot be synchronised and is
// passed over; file systems that cannot synchronise folders say so with EINVAL. Any other failure
// comes after the rename, so it cannot fail the save: it becomes the save's warning.
std::optional<std::string> synchronizeFolder(const std::filesystem::path& folder) {
  int fd = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FileHandle handle(fd);
  try {
    handle.synchronize();
  } catch (const FileHandleError& error) {
    if (error.code == EINVAL || error.code == EROFS || error.code == EOPNOTSUPP) return std::nullopt;
    return "The file was saved, but its folder could not be flushed to disk (" + systemErrorText(error.code) +
           "); the save may not survive a crash.";
  }
  return std::nullopt;
}

void removeFolderQuietly(const std::filesystem::path& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::filesystem::path stagingDirectoryNextTo(const std::filesystem::path& destination) {
  std::string uuid;
  try {
    uuid = makeUUIDString();
  } catch (const std::system_error& error) {
    throw SaveError("Could not create a temporary file in " + folderOf(destination).string() + ": " +
                    systemErrorText(error.code().value()));
  }
  return folderOf(destination) / (std::string(stagingFolderPrefix) + uuid);
}

// Creates, locks and opens one staging folder. Nothing when the new folder was taken by another
// save's clean-up before it could be locked (it is gone then, or about to go); the caller tries
// again under another name.
std::optional<CreatedStaging> tryCreateStaging(const std::filesystem::path& nextTo, const StepCallback& beforeStep) {
  const std::filesystem::path folder = folderOf(nextTo);
  CreatedStaging created{stagingDirectoryNextTo(nextTo)};
  const std::filesystem::path& directory = created.directory;
  if (sys::mkdir(directory.c_str(), 0700) != 0) {
    throw SaveError("Could not create a temporary file in " + folder.string() + ": " + systemErrorText(errno));
  }
  try {
    created.folderFD = sys::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (created.folderFD < 0 && errno == ENOENT) return std::nullopt;
    if (created.folderFD < 0) fail("Open private save directory", errno);
    // A file system without locks on folders saves all the same; its clean-up cannot lock either,
    // so it never takes a folder for abandoned.
    if (::flock(created.folderFD, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(created.folderFD);
      return std::nullopt;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(created.folderFD, &opened) != 0 || ::lstat(directory.c_str(), &named) != 0 ||
        !sameInode(opened, named)) {
      ::close(created.folderFD);
      return std::nullopt;
    }
    if (beforeStep) beforeStep(Step::makePrivate);
    makePrivate(created.folderFD, 0700);
    created.fileFD = sys::openat(created.folderFD, std::string(stagingFileName).c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created.fileFD < 0) fail("Create private save file", errno);
    makePrivate(created.fileFD, 0600);
  } catch (...) {
    if (created.fileFD >= 0) ::close(created.fileFD);
    removeFolderQuietly(directory);
    if (created.folderFD >= 0) ::close(created.folderFD);
    throw;
  }
  return created;
}

CreatedStaging createStaging(const std::filesystem::path& nextTo, const StepCallback& beforeStep) {
  removeAbandonedStagingFolders(folderOf(nextTo));
  for (int attempt = 0;; ++attempt) {
    if (auto created = tryCreateStaging(nextTo, beforeStep)) return std::move(*created);
    if (attempt == 2) {
      throw SaveError("Could not create a temporary file in " + folderOf(nextTo).string() + ": " +
                      systemErrorText(EAGAIN));
    }
  }
}

bool isStagingFolderName(std::string_view name) {
  if (name.substr(0, stagingFolderPrefix.size()) != stagingFolderPrefix) return false;
  std::string_view uuid = name.substr(stagingFolderPrefix.size());
  if (uuid.size() != 36) return false;
  for (size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Removes one staging folder if it is the user's and nobody holds it: what a killed save left.
void removeIfAbandoned(int folderFD, const char* name) {
  const int fd = ::openat(folderFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Only the saver's own file goes; a folder holding anything else stays as it is.
    ::unlinkat(fd, std::string(stagingFileName).c_str(), 0);
    struct stat named {};
    if (::fstatat(folderFD, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(named, status)) {
      ::unlinkat(folderFD, name, AT_REMOVEDIR);
    }
  }
  ::close(fd);
}

std::vector<std::string> extendedAttributeNames(int fd) {
  std::vector<char> names;
  for (;;) {
    ssize_t size = sys::flistxattr(fd, nullptr, 0);
    if (size < 0 && (errno == EOPNOTSUPP || errno == ENOTSUP)) return {};
    if (size < 0) fail("Preserve save metadata", errno);
    names.resize(size_t(size));
    if (size == 0) return {};
    ssize_t got = sys::flistxattr(fd, names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;  // grew in between
    if (got < 0) fail("Preserve save metadata", errno);
    names.resize(size_t(got));
    break;
  }
  std::vector<std::string> result;
  for (size_t at = 0; at < names.size();) {
    std::string name(names.data() + at);
    at += name.size() + 1;
    if (!name.empty()) result.push_back(std::move(name));
  }
  return result;
}

void copyExtendedAttribute(int from, int to, const std::string& name) {
  std::vector<uint8_t> value;
  for (;;) {
    ssize_t size = sys::fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0 && errno == ENODATA) return;  // removed in between
    if (size < 0) fail("Preserve save metadata", errno);
    value.resize(size_t(size));
    ssize_t got = sys::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0 && errno == ENODATA) return;
    if (got < 0) fail("Preserve save metadata", errno);
    value.resize(size_t(got));
    break;
  }
  if (sys::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) fail("Preserve save metadata", errno);
}

constexpr mode_t kModeBits = 07777;

}  // namespace

bool sameRevision(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
         a.st_gid == b.st_gid && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void makePrivate(int fd, mode_t mode) {
  if (sys::fchmod(fd, mode) != 0) fail("Restrict save permissions", errno);
  // Linux keeps a POSIX access control list (and a folder's inherited default list) as extended
  // attributes; removing them leaves the permission bits alone in charge.
  for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
    if (sys::fremovexattr(fd, name) != 0 && errno != ENODATA && errno != EOPNOTSUPP && errno != ENOTSUP) {
      fail("Restrict save ACL", errno);
    }
  }
}

void copyMetadata(int from, int to) {
  struct stat source {};
  if (sys::fstat(from, &source) != 0) fail("Preserve save metadata", errno);
  // The owner first: a change of owner clears the set-id bits, which the mode restores below. A
  // refused change is not an error here; the check at the end reports it.
  (void)sys::fchown(to, source.st_uid, source.st_gid);
  for (const std::string& name : extendedAttributeNames(from)) copyExtendedAttribute(from, to, name);
  if (sys::fchmod(to, source.st_mode & kModeBits) != 0) fail("Preserve save metadata", errno);

  struct stat before {};
  struct stat after {};
  if (sys::fstat(from, &before) != 0 || sys::fstat(to, &after) != 0 || before.st_uid != after.st_uid ||
      before.st_gid != after.st_gid || (before.st_mode & kModeBits) != (after.st_mode & kModeBits)) {
    throw SaveError("Could not preserve save owner, group, or permissions");
  }
}

void removeAbandonedStagingFolders(const std::filesystem::path& folder) {
  // On a shared volume a lock may be seen by this computer alone, and a folder that looks free
  // could belong to a save running on another one.
  if (LocalFileProvider::isNonLocalVolume(folder)) return;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing)) {
    if ((entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && isStagingFolderName(entry->d_name)) {
      removeIfAbandoned(::dirfd(listing), entry->d_name);
    }
  }
  ::closedir(listing);
}

StagingFile::StagingFile(const std::filesystem::path& nextTo, const StepCallback& beforeStep)
    : StagingFile(createStaging(nextTo, beforeStep)) {}

StagingFile::StagingFile(detail::CreatedStaging&& created)
    : directory(std::move(created.directory)),
      url(directory / stagingFileName),
      handle(created.fileFD),
      lock_(created.folderFD) {}

StagingFile::~StagingFile() {
  handle.closeQuietly();
  // Removed while still locked, so no clean-up ever sees it free.
  removeFolderQuietly(directory);
  lock_.closeQuietly();
}

SaveOutcome write(const std::filesystem::path& to, MetadataPolicy metadata, const StepCallback& beforeStepForTesting,
                  const Body& body) {
  auto step = [&](Step s) {
    if (beforeStepForTesting) beforeStepForTesting(s);
  };
  Destination destination(to);
  StagingFile staging(to, beforeStepForTesting);
  body(staging.handle);
  staging.handle.offset();  // fails for a handle the body closed
  destination.validate();
  if (metadata == MetadataPolicy::preserve && destination.existed()) {
    step(Step::copyMetadata);
    copyMetadata(destination.fileDescriptor(), staging.handle.fileDescriptor());
  }
  step(Step::synchronize);
  staging.handle.synchronize();
  staging.handle.close();
  step(Step::rename);
  destination.validate();
  // A destination that did not exist is only ever created: whatever took its name since the check
  // (another session's journal) stays.
  if (destination.existed()) {
    if (sys::rename(staging.url.c_str(), to.c_str()) != 0) fail("rename", errno);
  } else if (sys::renameNoReplace(staging.url.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) throw SaveError(kAppeared);
    fail("rename", errno);
  }
  return {synchronizeFolder(folderOf(to))};
}

SaveOutcome commit(const std::filesystem::path& tempPath, const std::filesystem::path& onto) {
  Destination destination(onto);
  if (containsNul(tempPath)) throw SaveError("Invalid save staging file");
  int fd = sys::open(tempPath.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("Open save staging file", errno);
  FileHandle handle(fd);
  struct stat staged {};
  if (sys::fstat(fd, &staged) != 0 || !S_ISREG(staged.st_mode) ||
      (destination.existed() && destination.info()->st_dev == staged.st_dev &&
       destination.info()->st_ino == staged.st_ino)) {
    throw SaveError("Invalid save staging file");
  }
  handle.offset();
  destination.validate();
  if (destination.existed()) copyMetadata(destination.fileDescriptor(), fd);
  handle.synchronize();
  handle.close();
  destination.validate();
  if (sys::rename(tempPath.c_str(), onto.c_str()) != 0) fail("rename", errno);
  return {synchronizeFolder(folderOf(onto))};
}

}  // namespace quarn::AtomicSaver
