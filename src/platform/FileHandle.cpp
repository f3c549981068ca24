#include "platform/FileHandle.h"

#include <unistd.h>

#include <cerrno>

#include "platform/SystemCalls.h"
#include "platform/SystemError.h"

namespace quarn {

FileHandleError::FileHandleError(const std::string& operation, int code)
    : QuarnError(operation + " failed: " + systemErrorText(code)),
      message(operation + " failed: " + systemErrorText(code)),
      code(code) {}

FileHandle::~FileHandle() { closeQuietly(); }

void FileHandle::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw FileHandleError("write", EBADF);
  while (!bytes.empty()) {
    ssize_t n = sys::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileHandleError("write", errno);
    // A regular file accepts at least one byte or reports why not; nothing at all means no space.
    if (n == 0) throw FileHandleError("write", ENOSPC);
    bytes = bytes.subspan(size_t(n));
  }
}

uint64_t FileHandle::offset() {
  if (fd_ < 0) throw FileHandleError("seek", EBADF);
  off_t at = sys::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) throw FileHandleError("seek", errno);
  return uint64_t(at);
}

void FileHandle::synchronize() {
  if (fd_ < 0) throw FileHandleError("fsync", EBADF);
  if (sys::fsync(fd_) != 0) throw FileHandleError("fsync", errno);
}

void FileHandle::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // On Linux the descriptor is gone after close even when it fails, so it is never closed twice.
  if (sys::close(fd) != 0 && errno != EINTR) throw FileHandleError("close", errno);
}

void FileHandle::closeQuietly() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quarn
