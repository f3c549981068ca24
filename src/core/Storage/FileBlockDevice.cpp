/*
 * Implements the raw block calls over one file descriptor and guards saves against a path that has
 * come to mean something else. The constructor opens the path, settles the length and records a
 * baseline identity. Transfers loop until complete, and each finished write to an image renews the
 * baseline that checkUnchanged() later compares with the path.
 */
#include "Storage/FileBlockDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/SystemCalls.h"
#include "platform/SystemError.h"

namespace quarn {

namespace {

constexpr const char* kReplaced = "file replaced on disk since edit; refusing in-place write";
constexpr const char* kChanged = "file changed on disk since edit; refusing in-place write";

// Lengths are held as int64_t elsewhere, so a larger size counts as unknown, just as a failed
// ioctl does.
std::optional<uint64_t> blockDeviceBytes(int fd) {
  uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 || bytes > uint64_t(INT64_MAX)) return std::nullopt;
  return bytes;
}

}  // namespace

FileBlockDevice::FileBlockDevice(const std::filesystem::path& url, int64_t blockSize, bool readOnly,
                                 std::optional<int64_t> byteCount)
    : url_(url), blockSize_(blockSize) {
  if (blockSize < 1 || (byteCount && *byteCount < 0)) throw BlockDeviceError("invalid block size or device length");
  const std::string name = url.filename().string();
  auto cannotOpen = [&](int error) {
    return BlockDeviceError("cannot open " + name + " (" + systemErrorText(error) + ")");
  };
  // A FIFO would block the open and every read; a folder or a socket has no blocks to patch.
  struct stat named {};
  if (::stat(url.c_str(), &named) != 0) throw cannotOpen(errno);
  if (S_ISDIR(named.st_mode)) throw cannotOpen(EISDIR);
  if (!S_ISBLK(named.st_mode) && !S_ISREG(named.st_mode)) {
    throw BlockDeviceError("cannot open " + name + " (not a block device or regular file)");
  }
  // O_NONBLOCK keeps the open from hanging if the path was swapped for a FIFO after the stat.
  int fd = sys::open(url.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw cannotOpen(errno);
  fd_ = fd;
  ownsFD_ = true;
  struct stat status {};
  // A constructor that throws never gets its destructor run, so the failure paths from here on
  // close the descriptor themselves.
  if (sys::fstat(fd, &status) != 0 || status.st_size < 0) {
    ::close(fd);
    fd_ = -1;
    throw BlockDeviceError("cannot determine device length");
  }
  // The stat looked at the path and the fstat at what was really opened; a different type, device
  // or inode means the path was swapped in between.
  if ((status.st_mode & S_IFMT) != (named.st_mode & S_IFMT) || status.st_dev != named.st_dev ||
      status.st_ino != named.st_ino) {
    ::close(fd);
    fd_ = -1;
    throw BlockDeviceError("file changed while opening " + name + "; try again");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  type_ = status.st_mode & S_IFMT;
  deviceNumber_ = status.st_rdev;
  baseline_ = FileIdentity::fromStat(status);
  // Measured even when the caller supplies a length, so checkUnchanged() compares one kernel size
  // with another and not with the caller's figure.
  if (S_ISBLK(status.st_mode)) measuredDeviceBytes_ = blockDeviceBytes(fd);
  if (byteCount) {
    byteCount_ = *byteCount;
    return;
  }
  if (status.st_size != 0) {
    byteCount_ = int64_t(status.st_size);
    return;
  }
  // Device nodes report size 0: ask the kernel, or seek to the end.
  if (measuredDeviceBytes_) {
    byteCount_ = int64_t(*measuredDeviceBytes_);
    return;
  }
  // A failed seek returns -1, which becomes length 0. An empty image file also gets here and stays
  // at 0.
  off_t end = sys::lseek(fd, 0, SEEK_END);
  byteCount_ = std::max<int64_t>(int64_t(end), 0);
}

FileBlockDevice::~FileBlockDevice() {
  if (ownsFD_ && fd_ >= 0) ::close(fd_);
}

Bytes FileBlockDevice::readRawChecked(int64_t at, int64_t count) {
  // Only the start must be aligned; the count is cut at the device's end, since the last block may
  // be partial.
  if (blockSize_ < 1 || at < 0 || at % blockSize_ != 0) throw BlockDeviceError("unaligned block read");
  if (fd_ < 0 || at >= byteCount_ || count < 1) return {};
  Bytes out(size_t(std::min(count, byteCount_ - at)), 0);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = sys::pread(fd_, out.data() + done, out.size() - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BlockDeviceError("block read failed (" + systemErrorText(errno) + ")");
    // The file ended before the expected length. The caller gets the shorter result, which
    // alignedWrite() rejects before writing anything.
    if (n == 0) break;
    done += size_t(n);
  }
  out.resize(done);
  return out;
}

Bytes FileBlockDevice::readRaw(int64_t at, int64_t count) {
  try {
    return readRawChecked(at, count);
  } catch (const BlockDeviceError&) {
    return {};
  }
}

void FileBlockDevice::writeRaw(std::span<const uint8_t> bytes, int64_t at) {
  const int64_t length = int64_t(bytes.size());
  // The length is checked against the space left, so a write can never extend an image file.
  if (blockSize_ < 1 || at < 0 || at % blockSize_ != 0 || at > byteCount_ || length > byteCount_ - at) {
    throw BlockDeviceError("unaligned or out-of-bounds block write");
  }
  if (fd_ < 0) throw BlockDeviceError("device not open");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = sys::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BlockDeviceError("block write failed (" + systemErrorText(errno) + ")");
    // Retrying a write that returns 0 could loop forever, so it counts as a failure.
    if (n == 0) throw BlockDeviceError("block write made no progress");
    done += size_t(n);
  }
  struct stat status {};
  // Without this renewal, the new modification time from our own write could make the next
  // checkUnchanged() refuse the save. Device nodes keep the identity from opening.
  if (type_ == S_IFREG && sys::fstat(fd_, &status) == 0) baseline_ = FileIdentity::fromStat(status);
}

void FileBlockDevice::sync() {
  if (sys::fsync(fd_) != 0) throw BlockDeviceError("fsync failed (" + systemErrorText(errno) + ")");
}

void FileBlockDevice::checkUnchanged() {
  struct stat now {};
  // Asks the path and not the descriptor, which would go on naming the opened file even after a
  // rename put another in its place.
  if (::stat(url_.c_str(), &now) != 0 || (now.st_mode & S_IFMT) != type_ || now.st_ino != baseline_.inode ||
      uint64_t(now.st_dev) != baseline_.device) {
    throw BlockDeviceError(kReplaced);
  }
  if (type_ == S_IFBLK) {
    if (now.st_rdev != deviceNumber_) throw BlockDeviceError(kReplaced);
    // If the size can no longer be read, the empty optional differs from the measured one, so the
    // save is refused too.
    if (measuredDeviceBytes_ && blockDeviceBytes(fd_) != measuredDeviceBytes_) throw BlockDeviceError(kChanged);
    // A device node is done here; the size and time checks below apply to image files.
    return;
  }
  FileIdentity current = FileIdentity::fromStat(now);
  if (current.size != baseline_.size) throw BlockDeviceError(kChanged);
  if (current.mtimeSeconds != baseline_.mtimeSeconds) throw BlockDeviceError(kReplaced);
}

}  // namespace quarn
