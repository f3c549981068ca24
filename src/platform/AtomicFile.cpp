/*
 * Gives a name its complete new contents in one step, so a reader never meets a half-written file
 * there. Both ways in share a staging step, which writes and flushes a private file in the
 * target's own folder, and differ in how that file takes the name: by a rename that replaces, or
 * by one that refuses an existing name. The folder is flushed last, so an error from that step is
 * reported with the new file already in place.
 */
#include "platform/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <charconv>

#include "platform/SystemError.h"
#include "platform/WriteAll.h"

namespace quarn {

namespace {

// The value goes out in hex without padding, at most 16 digits, which is just what the buffer
// holds. When no random bytes are to be had, the process id in the upper half and a counter keep
// names apart.
std::string randomSuffix() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != ssize_t(sizeof value)) {
    static std::atomic<uint64_t> counter{0};
    value = (uint64_t(::getpid()) << 32) ^ ++counter;
  }
  char text[16];
  auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

std::string failure(const char* step, int error) { return std::string(step) + " failed: " + systemErrorText(error); }

// A fresh private file beside the target holding the contents, flushed to disk.
struct Staged {
  std::filesystem::path folder;
  std::filesystem::path temporary;
};

std::optional<std::string> stage(const std::filesystem::path& file, std::span<const std::string_view> pieces,
                                 mode_t mode, Staged& staged) {
  staged.folder = file.parent_path();
  // A bare name such as "a.json" has an empty parent path, which open() would reject when the
  // folder is flushed.
  if (staged.folder.empty()) staged.folder = ".";
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    staged.temporary = staged.folder / ("." + file.filename().string() + "." + randomSuffix() + ".tmp");
    fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a name already taken earns another try with a new suffix, up to 16 in all.
    if (fd < 0 && errno != EEXIST) return failure("open", errno);
  }
  if (fd < 0) return failure("open", EEXIST);

  // The error number arrives as an argument, so close() and unlink() cannot overwrite it before it
  // is reported.
  auto abandon = [&](const char* step, int error) {
    ::close(fd);
    ::unlink(staged.temporary.c_str());
    return failure(step, error);
  };
  for (std::string_view piece : pieces)
    if (int error = writeAll(fd, piece.data(), piece.size())) return abandon("write", error);
  if (::fsync(fd) != 0) return abandon("fsync", errno);
  // abandon() is not used here: Linux releases the descriptor even when close() fails, so it must
  // not be closed twice.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(staged.temporary.c_str());
    return failure("close", error);
  }
  return std::nullopt;
}

std::optional<std::string> syncFolder(const std::filesystem::path& folder) {
  int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFD < 0) return failure("open", errno);
  int result = ::fsync(folderFD);
  int error = errno;
  ::close(folderFD);
  if (result != 0) return failure("fsync", error);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                               mode_t mode) {
  return writeFileAtomically(file, std::span<const std::string_view>(&contents, 1), mode);
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::span<const std::string_view> pieces, mode_t mode) {
  Staged staged;
  if (auto problem = stage(file, pieces, mode, staged)) return problem;
  if (::rename(staged.temporary.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(staged.temporary.c_str());
    return failure("rename", error);
  }
  return syncFolder(staged.folder);
}

std::optional<std::string> createFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                                mode_t mode) {
  Staged staged;
  if (auto problem = stage(file, std::span<const std::string_view>(&contents, 1), mode, staged)) return problem;
  int result = ::renameat2(AT_FDCWD, staged.temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the flag: a hard link refuses an existing name just the same.
    result = ::link(staged.temporary.c_str(), file.c_str());
    // errno is kept across unlink(), because the check below reports it. After a successful link
    // the temporary name is a spare one and goes too.
    int error = errno;
    ::unlink(staged.temporary.c_str());
    errno = error;
  }
  if (result != 0) {
    int error = errno;
    ::unlink(staged.temporary.c_str());
    return failure("rename", error);
  }
  return syncFolder(staged.folder);
}

}  // namespace quarn
