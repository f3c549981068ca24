#include "Persistence/JournalLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/FileName.h"
#include "platform/PrivateDirectory.h"

namespace quarn {

namespace {

// The same journal reached through another spelling of its folder gets the same lock.
std::filesystem::path lockFileName(const std::filesystem::path& journalURL) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::weakly_canonical(journalURL.parent_path(), error);
  if (error) folder = std::filesystem::absolute(journalURL.parent_path(), error).lexically_normal();
  return "journal-" + FileName::digest((folder / journalURL.filename()).string()) + ".lock";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<JournalLock> JournalLock::take(const std::filesystem::path& journalURL) {
  std::optional<std::filesystem::path> folder = preparePrivateRuntimeDirectory();
  if (!folder) return JournalLock(journalURL, {}, -1);
  const std::filesystem::path lockFile = *folder / lockFileName(journalURL);
  // A holder removes the file while it still holds it: a lock won on the removed file is no lock.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return JournalLock(journalURL, {}, -1);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return std::nullopt;
      return JournalLock(journalURL, {}, -1);
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(lockFile.c_str(), &named) == 0 && sameFile(held, named)) {
      return JournalLock(journalURL, lockFile, fd);
    }
    ::close(fd);
  }
  return std::nullopt;
}

JournalLock::JournalLock(std::filesystem::path journalURL, std::filesystem::path lockFile, int fd)
    : journalURL_(std::move(journalURL)), lockFile_(std::move(lockFile)), fd_(fd) {}

JournalLock::JournalLock(JournalLock&& other) noexcept
    : journalURL_(std::move(other.journalURL_)),
      lockFile_(std::move(other.lockFile_)),
      fd_(std::exchange(other.fd_, -1)) {}

JournalLock& JournalLock::operator=(JournalLock&& other) noexcept {
  if (this != &other) {
    release();
    journalURL_ = std::move(other.journalURL_);
    lockFile_ = std::move(other.lockFile_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

JournalLock::~JournalLock() { release(); }

void JournalLock::release() {
  if (fd_ < 0) return;
  ::unlink(lockFile_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quarn
