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

FileBlockDevice::FileBlockDevice(const std::filesystem::path& url, int64_t blockSize, bool readOnly,
                                 std::optional<int64_t> byteCount)
    : blockSize_(blockSize) {
  if (blockSize < 1 || (byteCount && *byteCount < 0)) throw BlockDeviceError("invalid block size or device length");
  int fd = sys::open(url.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    throw BlockDeviceError("cannot open " + url.filename().string() + " (" + systemErrorText(errno) + ")");
  }
  fd_ = fd;
  ownsFD_ = true;
  if (byteCount) {
    byteCount_ = *byteCount;
    return;
  }
  struct stat status {};
  if (sys::fstat(fd, &status) != 0 || status.st_size < 0) {
    ::close(fd);
    fd_ = -1;
    throw BlockDeviceError("cannot determine device length");
  }
  if (status.st_size != 0) {
    byteCount_ = int64_t(status.st_size);
    return;
  }
  // Device nodes report size 0: ask the kernel, or seek to the end.
  uint64_t deviceBytes = 0;
  if (S_ISBLK(status.st_mode) && ::ioctl(fd, BLKGETSIZE64, &deviceBytes) == 0 && deviceBytes <= uint64_t(INT64_MAX)) {
    byteCount_ = int64_t(deviceBytes);
    return;
  }
  off_t end = sys::lseek(fd, 0, SEEK_END);
  byteCount_ = std::max<int64_t>(int64_t(end), 0);
}

FileBlockDevice::~FileBlockDevice() {
  if (ownsFD_ && fd_ >= 0) ::close(fd_);
}

Bytes FileBlockDevice::readRawChecked(int64_t at, int64_t count) {
  if (blockSize_ < 1 || at < 0 || at % blockSize_ != 0) throw BlockDeviceError("unaligned block read");
  if (fd_ < 0 || at >= byteCount_ || count < 1) return {};
  Bytes out(size_t(std::min(count, byteCount_ - at)), 0);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = sys::pread(fd_, out.data() + done, out.size() - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BlockDeviceError("block read failed (" + systemErrorText(errno) + ")");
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
  if (blockSize_ < 1 || at < 0 || at % blockSize_ != 0 || at > byteCount_ || length > byteCount_ - at) {
    throw BlockDeviceError("unaligned or out-of-bounds block write");
  }
  if (fd_ < 0) throw BlockDeviceError("device not open");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = sys::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(at + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BlockDeviceError("block write failed (" + systemErrorText(errno) + ")");
    if (n == 0) throw BlockDeviceError("block write made no progress");
    done += size_t(n);
  }
}

void FileBlockDevice::sync() {
  if (sys::fsync(fd_) != 0) throw BlockDeviceError("fsync failed (" + systemErrorText(errno) + ")");
}

}  // namespace quarn
