#include "Persistence/JournalLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <utility>

#include "Persistence/AtomicSaver.h"
#include "platform/SystemError.h"

namespace quarn {

namespace {

// Why the file open at the descriptor is no journal of the user's to hold: a journal of somebody
// else, or something that is no journal at all, is never held.
std::optional<std::string> refusalOf(int fd, const std::string& name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return "cannot read " + name + " (" + systemErrorText(errno) + ")";
  if (!S_ISREG(status.st_mode)) return name + " is not a regular file";
  if (status.st_uid != ::geteuid()) return name + " belongs to another user";
  return std::nullopt;
}

}  // namespace

JournalLock::JournalLock(JournalLock&& other) noexcept
    : journalURL_(std::move(other.journalURL_)),
      fd_(std::exchange(other.fd_, -1)),
      own_(other.own_),
      refusal_(std::move(other.refusal_)) {}

JournalLock& JournalLock::operator=(JournalLock&& other) noexcept {
  if (this != &other) {
    release();
    journalURL_ = std::move(other.journalURL_);
    fd_ = std::exchange(other.fd_, -1);
    own_ = other.own_;
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

JournalLock::~JournalLock() { release(); }

void JournalLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  own_ = false;
}

void JournalLock::hold(int fd, bool own) {
  release();
  fd_ = fd;
  own_ = own;
}

bool JournalLock::stillNamed() const {
  struct stat held {}, named{};
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(journalURL_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool JournalLock::take() {
  const std::string name = journalURL_.filename().string();
  refusal_.clear();
  // A file replaced or removed between its opening and its locking is let go and looked up again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (fd_ >= 0) {
      if (stillNamed()) return true;
      release();
    }
    // O_NOFOLLOW: a link under the journal's name is nobody's journal; O_NONBLOCK: nor may a FIFO
    // hang the window. Read-only: the lock needs no more, and a read-only folder's journal holds.
    const int fd = ::open(journalURL_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return true;
      refusal_ = errno == ELOOP ? name + " is a symbolic link"
                                : "cannot read " + name + " (" + systemErrorText(errno) + ")";
      return false;
    }
    if (std::optional<std::string> refusal = refusalOf(fd, name)) {
      ::close(fd);
      refusal_ = *refusal;
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      refusal_ = error == EWOULDBLOCK ? "another window or program holds its recovery journal"
                                      : "cannot lock " + name + " (" + systemErrorText(error) + ")";
      return false;
    }
    hold(fd, false);
  }
  refusal_ = name + " keeps being replaced";
  return false;
}

DeltaJournal JournalLock::read(const DeltaJournalStore::Limits& limits, const JournalProgress* observer,
                              const std::function<void(const JournalSummary&)>& beforeDecoding) const {
  if (fd_ < 0) throw QuarnError("cannot read " + journalURL_.filename().string() + " (" + systemErrorText(ENOENT) + ")");
  return DeltaJournalStore::read(fd_, journalURL_.filename().string(), limits, observer, beforeDecoding);
}

JournalSummary JournalLock::check(const DeltaJournalStore::Limits& limits) const {
  if (fd_ < 0) throw QuarnError("cannot read " + journalURL_.filename().string() + " (" + systemErrorText(ENOENT) + ")");
  return DeltaJournalStore::check(fd_, journalURL_.filename().string(), limits);
}

DeltaJournal JournalLock::readHeader() const {
  if (fd_ < 0) throw QuarnError("cannot read " + journalURL_.filename().string() + " (" + systemErrorText(ENOENT) + ")");
  return DeltaJournalStore::readHeader(fd_, journalURL_.filename().string());
}

std::optional<struct stat> JournalLock::heldStatus() const {
  struct stat status {};
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) return std::nullopt;
  return status;
}

void JournalLock::write(std::string_view content) {
  write([content](FileHandle& handle) {
    handle.write(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  });
}

void JournalLock::write(const std::function<void(FileHandle&)>& body) {
  const bool replacing = fd_ >= 0;
  int staged = -1;
  try {
    AtomicSaver::write(journalURL_, AtomicSaver::MetadataPolicy::private_, nullptr, [&](FileHandle& handle) {
      body(handle);
      // The name is still this session's to write: its own journal, or none at all.
      struct stat named {};
      if (replacing ? !stillNamed() : ::lstat(journalURL_.c_str(), &named) == 0) {
        throw AtomicSaver::SaveError("The journal was taken by another session");
      }
      // Locked before it takes the journal's name, so the lock goes with the content.
      staged = ::fcntl(handle.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
      if (staged < 0 || ::flock(staged, LOCK_EX | LOCK_NB) != 0) {
        throw AtomicSaver::SaveError("Lock journal failed: " + systemErrorText(errno));
      }
    });
  } catch (...) {
    if (staged >= 0) ::close(staged);
    throw;
  }
  hold(staged, true);
}

bool JournalLock::remove() {
  if (!take() || fd_ < 0) return false;
  if (::unlink(journalURL_.c_str()) != 0) return false;
  release();
  return true;
}

}  // namespace quarn
