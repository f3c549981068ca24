/*
 * Copies and removes folder trees, and reads small files, by working from open folder descriptors
 * and single entry names, so a path is not resolved again at each level. copyTree and removeTree
 * open the top folder and hand it to a recursive helper, which lists it through listFolder and
 * treats each entry by its lstat type. Copying stops with an exception at the first problem, while
 * removal carries on and returns the first problem as text. The path passed along beside the
 * descriptors serves the messages.
 */
#include "FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quarn::updater {

namespace fs = std::filesystem;

namespace {

constexpr size_t copyChunk = 1 << 20;

// O_NOFOLLOW with O_DIRECTORY makes the open fail when the name is a link or no folder, even if it
// was a folder when it was examined.
int openFolderAt(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// write may take fewer bytes than asked: after 4096 of 10000, the loop goes on with the remaining
// 5904.
void writeAll(int fd, const char* data, size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw systemError("Could not copy", path, errno);
    data += n;
    size -= size_t(n);
  }
}

void copyFile(int fromFolder, int toFolder, const std::string& name, const struct stat& seen, const fs::path& path) {
  // O_NONBLOCK: should the entry have become a FIFO since it was examined, opening it cannot hang.
  FileDescriptor from(::openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!from) throw systemError("Could not copy", path, errno);
  struct stat opened;
  if (::fstat(from.get(), &opened) != 0) throw systemError("Could not copy", path, errno);
  // The name may have been given to another file between the caller's fstatat and this open; equal
  // device and inode numbers show it is still the same one.
  if (!S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev) {
    throw std::runtime_error("Could not copy " + path.string() + ": it changed while it was copied");
  }
  // O_EXCL makes an existing name an error instead of overwriting it. The copy stays at 0600 or
  // less until its data is complete.
  FileDescriptor to(::openat(toFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!to) throw systemError("Could not copy", path, errno);
  std::vector<char> buffer(copyChunk);
  for (;;) {
    ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw systemError("Could not copy", path, errno);
    if (n == 0) break;
    writeAll(to.get(), buffer.data(), size_t(n), path);
  }
  // After the data: writing clears set-id bits.
  if (::fchmod(to.get(), opened.st_mode & 07777) != 0) throw systemError("Could not copy", path, errno);
}

void copyLink(int fromFolder, int toFolder, const std::string& name, const struct stat& seen, const fs::path& path) {
  // readlinkat cuts a long target short without an error, so only a result smaller than the buffer
  // is known to be whole. A 10-byte target in the 11-byte buffer returns 10 and is accepted; had
  // the link grown meanwhile, 11 would come back and the buffer would double to 22.
  std::string target(size_t(seen.st_size) + 1, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
    if (n < 0) throw systemError("Could not copy", path, errno);
    if (size_t(n) < target.size()) {
      target.resize(size_t(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (::symlinkat(target.c_str(), toFolder, name.c_str()) != 0) throw systemError("Could not copy", path, errno);
}

// Both folders must be open already. Each level of nesting keeps its source and copy descriptors
// open until its contents are done.
void copyFolder(int from, int to, const fs::path& path) {
  for (const std::string& name : listFolder(from, path)) {
    fs::path entry = path / name;
    struct stat seen;
    if (::fstatat(from, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
      throw systemError("Could not copy", entry, errno);
    if (S_ISDIR(seen.st_mode)) {
      // Made private and filled first; its own mode last, which may take away the owner's write bit.
      if (::mkdirat(to, name.c_str(), 0700) != 0) throw systemError("Could not copy", entry, errno);
      FileDescriptor source(openFolderAt(from, name.c_str()));
      if (!source) throw systemError("Could not copy", entry, errno);
      FileDescriptor copy(openFolderAt(to, name.c_str()));
      if (!copy) throw systemError("Could not copy", entry, errno);
      copyFolder(source.get(), copy.get(), entry);
      if (::fchmod(copy.get(), seen.st_mode & 07777) != 0) throw systemError("Could not copy", entry, errno);
    } else if (S_ISREG(seen.st_mode)) {
      copyFile(from, to, name, seen, entry);
    } else if (S_ISLNK(seen.st_mode)) {
      copyLink(from, to, name, seen, entry);
    }
    // Devices, FIFOs and sockets are left out; the signature check then finds them missing.
  }
}

// Empties the folder but leaves the folder itself to the caller. A failure does not end the loop,
// so as much as possible is removed, and an entry that vanishes before it is examined or unlinked
// is no problem.
std::optional<std::string> emptyOpenFolder(int folder, const fs::path& path) {
  std::vector<std::string> names;
  try {
    names = listFolder(folder, path);
  } catch (const std::exception& error) {
    return error.what();
  }
  std::optional<std::string> problem;
  // Keeps the first problem; later ones are often mere consequences of it.
  auto note = [&](const fs::path& entry, int error) {
    if (!problem) problem = "Could not remove " + entry.string() + ": " + systemText(error);
  };
  for (const std::string& name : names) {
    fs::path entry = path / name;
    struct stat seen;
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) note(entry, errno);
      continue;
    }
    if (!S_ISDIR(seen.st_mode)) {
      if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) note(entry, errno);
      continue;
    }
    // Removing entries needs the owner's write and search bits, and listing needs read: 0555
    // becomes 0755. A failed change is not reported here; the steps that need the rights report
    // their own errors.
    if ((seen.st_mode & S_IRWXU) != S_IRWXU)
      (void)::fchmodat(folder, name.c_str(), (seen.st_mode & 07777) | S_IRWXU, 0);
    FileDescriptor child(openFolderAt(folder, name.c_str()));
    if (!child) {
      note(entry, errno);
      continue;
    }
    std::optional<std::string> inner = emptyOpenFolder(child.get(), entry);
    // Taken before the folder's own removal, which then fails as not empty, so the message names
    // the entry that caused it.
    if (inner && !problem) problem = inner;
    child.reset();
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) note(entry, errno);
  }
  return problem;
}

// Opens a folder for emptying, first giving its owner full rights on it.
FileDescriptor openForEmptying(const fs::path& folder, const struct stat& seen) {
  if ((seen.st_mode & S_IRWXU) != S_IRWXU) (void)::chmod(folder.c_str(), (seen.st_mode & 07777) | S_IRWXU);
  return FileDescriptor(openFolderAt(AT_FDCWD, folder.c_str()));
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // The exchange empties `other` before reset closes the old descriptor, so each descriptor keeps
  // one owner. Without the self-check, moving an object onto itself would lose its descriptor.
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string systemText(int error) {
  char buffer[256];
  // This is the GNU strerror_r, which returns the text and may leave the buffer unused, so its
  // result is what counts.
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::runtime_error systemError(const std::string& what, const fs::path& path, int error) {
  return std::runtime_error(what + " " + path.string() + ": " + systemText(error));
}

std::string makeUUIDString() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop fills the rest.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("No random numbers: " + systemText(errno));
    got += size_t(n);
  }
  // The high four bits become 4 and the low four stay random: 0xAB turns into 0x4B. Below, the top
  // two bits become 10, so 0xFF turns into 0xBF.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
    // all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

std::vector<std::string> listFolder(int folder, const fs::path& pathForMessages) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the caller
  // keeps its own. The two share one read position, hence the rewind, without which a second
  // listing of the same folder could come out empty.
  int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw systemError("Could not list", pathForMessages, errno);
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    int error = errno;
    ::close(copy);
    throw systemError("Could not list", pathForMessages, error);
  }
  ::rewinddir(listing);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    struct dirent* entry = ::readdir(listing);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  // Saved before closedir, which may change errno.
  int error = errno;
  ::closedir(listing);
  if (error != 0) throw systemError("Could not list", pathForMessages, error);
  return names;
}

CappedFile readCappedFile(const fs::path& path, size_t limit) {
  struct stat seen;
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_size < 1 ||
      uint64_t(seen.st_size) > limit) {
    return {};
  }
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) throw systemError("Could not open", path, errno);
  // The one byte beyond the limit reveals growth: with a limit of 64, a 64-byte file stops at 64
  // and is `read`, while a longer one fills all 65 bytes and is `grown`. A file that shrank after
  // the lstat is still `read`, with fewer bytes or none.
  CappedFile result{CappedFile::State::read, std::string(limit + 1, '\0')};
  size_t got = 0;
  while (got < result.bytes.size()) {
    ssize_t n = ::read(file.get(), result.bytes.data() + got, result.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw systemError("Could not read", path, errno);
    if (n == 0) break;
    got += size_t(n);
  }
  result.bytes.resize(got);
  if (got > limit) result.state = CappedFile::State::grown;
  return result;
}

// A failure leaves the partial copy in place for the caller to remove.
void copyTree(const fs::path& from, const fs::path& to) {
  FileDescriptor source(openFolderAt(AT_FDCWD, from.c_str()));
  if (!source) throw systemError("Could not copy", from, errno);
  struct stat seen;
  if (::fstat(source.get(), &seen) != 0) throw systemError("Could not copy", from, errno);
  // Fails when `to` exists, so the copy never mixes with older contents. 0700 keeps it private and
  // writable until the source's mode is set at the end.
  if (::mkdir(to.c_str(), 0700) != 0) throw systemError("Could not copy", to, errno);
  FileDescriptor copy(openFolderAt(AT_FDCWD, to.c_str()));
  if (!copy) throw systemError("Could not copy", to, errno);
  copyFolder(source.get(), copy.get(), from);
  if (::fchmod(copy.get(), seen.st_mode & 07777) != 0) throw systemError("Could not copy", from, errno);
}

std::optional<std::string> removeTree(const fs::path& path) {
  struct stat seen;
  if (::lstat(path.c_str(), &seen) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "Could not remove " + path.string() + ": " + systemText(errno);
  }
  // A link is unlinked itself; its target is left alone.
  if (!S_ISDIR(seen.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return "Could not remove " + path.string() + ": " + systemText(errno);
    return std::nullopt;
  }
  FileDescriptor folder = openForEmptying(path, seen);
  if (!folder) return "Could not remove " + path.string() + ": " + systemText(errno);
  std::optional<std::string> problem = emptyOpenFolder(folder.get(), path);
  folder.reset();
  if (problem) return problem;
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
    return "Could not remove " + path.string() + ": " + systemText(errno);
  return std::nullopt;
}

// Reports nothing: a caller that needs to know tries rmdir afterwards, which fails while anything
// is left.
void emptyFolder(const fs::path& folder) {
  struct stat seen;
  if (::lstat(folder.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode)) return;
  FileDescriptor open = openForEmptying(folder, seen);
  if (open) (void)emptyOpenFolder(open.get(), folder);
}

}  // namespace quarn::updater
