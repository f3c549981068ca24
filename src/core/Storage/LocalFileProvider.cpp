#include "Storage/LocalFileProvider.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Dispatch.h"
#include "platform/SystemCalls.h"
#include "platform/SystemError.h"

namespace quarn {

namespace {

bool sameIdentity(const struct stat& status, const FileIdentity& identity) {
  return FileIdentity::fromStat(status) == identity;
}

}  // namespace

size_t preadFully(int fd, uint64_t offset, std::span<uint8_t> into) {
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < into.size()) {
    ssize_t n = ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

LocalFileProvider::LocalFileProvider(std::filesystem::path path) : url(std::move(path)) {
  const std::string name = url.filename().string();
  struct stat first {};
  if (::stat(url.c_str(), &first) != 0) throw OpenError("cannot stat " + name);
  FileIdentity identity = FileIdentity::fromStat(first);
  if (identity.size < 0) throw OpenError("Invalid file size for " + name + ".");
  // A FIFO or a device would block the open or read forever; devices have their own provider.
  if (!S_ISREG(first.st_mode)) throw OpenError("cannot open " + name + " (not a regular file)");
  openedFileIdentity_ = identity;

  // O_NONBLOCK keeps the open from hanging if the path was swapped for a FIFO after the stat.
  int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw OpenError("cannot open " + name + " (" + systemErrorText(errno) + ")");

  if (isNonLocalVolume(url)) safeMode_ = true;
  byteCount_ = uint64_t(identity.size);

  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !sameIdentity(opened, identity) || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    throw OpenError("file changed while opening " + name + "; try again");
  }
  struct stat second {};
  if (::stat(url.c_str(), &second) != 0 || !sameIdentity(second, identity)) {
    ::close(fd);
    throw OpenError("file changed while opening " + name + "; try again");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fileDescriptor_ = fd;
}

LocalFileProvider::~LocalFileProvider() {
  if (fileDescriptor_ < 0) return;
  // The last holder has let go, so nothing reads through the descriptor any more. The last
  // descriptor of a replaced file takes the file's cached pages with it, which the kernel frees in
  // the close: most of a second for a couple of GiB, never to be spent on the interface thread.
  if (byteCount_ >= kCloseElsewhereBytes && MainQueue::isMainThread()) {
    GlobalQueue::async([fd = fileDescriptor_] { ::close(fd); });
    return;
  }
  ::close(fileDescriptor_);
}

Bytes LocalFileProvider::bytes(UByteRange in) {
  uint64_t lower = std::min(in.lower, byteCount_);
  uint64_t upper = std::min(in.upper, byteCount_);
  if (in.lower >= upper) return {};
  Bytes out(size_t(upper - lower));
  out.resize(read(lower, out));
  return out;
}

size_t LocalFileProvider::read(uint64_t offset, std::span<uint8_t> into) {
  if (offset >= byteCount_ || into.empty()) return 0;
  into = into.first(size_t(std::min<uint64_t>(into.size(), byteCount_ - offset)));
  if (originalBytesUnavailable_.load()) return 0;
  if (safeMode_.load()) return readChecked(offset, into);
  size_t got = preadFully(fileDescriptor_, offset, into);
  if (got < into.size()) {
    // The file ended before the size it had when opened: it was truncated or replaced in place.
    originalBytesUnavailable_ = true;
    return 0;
  }
  return got;
}

FileRangeCopying::Result LocalFileProvider::copyRange(uint64_t offset, int64_t count, int toFD) {
  if (offset >= byteCount_ || count <= 0 || originalBytesUnavailable_.load()) return {};
  const bool checked = safeMode_.load();
  if (checked && !validateBaseline()) return {};
  const int64_t wanted = int64_t(std::min<uint64_t>(uint64_t(count), byteCount_ - offset));
  loff_t from = loff_t(offset);
  int64_t done = 0;
  while (done < wanted) {
    ssize_t n = sys::copy_file_range(fileDescriptor_, &from, toFD, nullptr, size_t(wanted - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, true};
    if (n == 0) {
      // The file ended before the size it had when opened, as with a short read.
      originalBytesUnavailable_ = true;
      return {done, false};
    }
    done += n;
  }
  // In safe mode a change during the copy makes the copied bytes untrustworthy.
  if (checked && !validateBaseline()) return {0, false};
  return {done, false};
}

size_t LocalFileProvider::readChecked(uint64_t offset, std::span<uint8_t> into) {
  if (!validateBaseline()) return 0;
  size_t got = preadFully(fileDescriptor_, offset, into);
  if (!validateBaseline()) return 0;
  return got;
}

bool LocalFileProvider::validateBaseline() {
  if (originalBytesUnavailable_.load()) return false;
  struct stat status {};
  if (fileDescriptor_ < 0 || ::fstat(fileDescriptor_, &status) != 0 || !sameIdentity(status, openedFileIdentity_)) {
    originalBytesUnavailable_ = true;
    return false;
  }
  return true;
}

void LocalFileProvider::enterSafeMode() {
  safeMode_ = true;
  validateBaseline();
}

bool LocalFileProvider::originalBytesUnavailable() {
  if (safeMode_.load()) validateBaseline();
  return originalBytesUnavailable_.load();
}

std::string LocalFileProvider::storageDescription() {
  if (originalBytesUnavailable()) return "Local file \u00B7 original bytes unavailable after external change";
  return safeMode_.load() ? "Local file \u00B7 pread safe-mode" : "Local file \u00B7 mmap";
}

std::string LocalFileProvider::fileSystemTypeName(const std::filesystem::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return "";
  switch (uint64_t(uint32_t(info.f_type))) {
    case NFS_SUPER_MAGIC: return "nfs";
    case SMB_SUPER_MAGIC: return "smbfs";
    case 0xFE534D42u: return "smbfs";  // SMB2/3 client
    case 0xFF534D42u: return "cifs";
    case 0x65735546u: return "fuse";
    case V9FS_MAGIC: return "9p";
    case CEPH_SUPER_MAGIC: return "ceph";
    case AFS_SUPER_MAGIC: return "afs";
    case EXT4_SUPER_MAGIC: return "ext4";
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case TMPFS_MAGIC: return "tmpfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlay";
    case MSDOS_SUPER_MAGIC: return "msdos";
    case 0x2011BAB0u: return "exfat";
    case 0x5346544Eu: return "ntfs";
    case ISOFS_SUPER_MAGIC: return "iso9660";
    case SQUASHFS_MAGIC: return "squashfs";
    default: return "";
  }
}

bool LocalFileProvider::isUnsafeToMmapFileSystemType(const std::string& rawName) {
  std::string name = rawName;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (name.find("fuse") != std::string::npos) return true;
  for (const char* unsafe : {"smbfs", "nfs", "afpfs", "webdav", "ftp", "cifs", "sshfs"}) {
    if (name == unsafe) return true;
  }
  return false;
}

bool LocalFileProvider::isNonLocalVolume(const std::filesystem::path& path) {
  return isUnsafeToMmapFileSystemType(fileSystemTypeName(path));
}

}  // namespace quarn
