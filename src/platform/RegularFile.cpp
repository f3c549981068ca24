/*
 * Reads a regular file into a string through one shared loop, which either refuses a file over the
 * limit or keeps its prefix. The type is checked on the open descriptor, so the file checked is
 * the file read.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quarn {

std::optional<std::string> readRegularFile(const std::filesystem::path& file, int* error) {
  return readRegularFile(file, std::numeric_limits<size_t>::max(), error);
}

namespace {

// Reads up to `maxBytes`; past that, `truncate` decides between keeping the prefix and EFBIG.
std::optional<std::string> read(const std::filesystem::path& file, size_t maxBytes, bool truncate, int* error) {
  auto fail = [&](int code) -> std::optional<std::string> {
    if (error) *error = code;
    return std::nullopt;
  };
  if (error) *error = 0;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  // Refuses early on the reported size, before any reading; the check in the loop still covers a
  // file that grows.
  if (!truncate && uint64_t(info.st_size) > maxBytes) {
    ::close(fd);
    return fail(EFBIG);
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    // A prefix of 100000 bytes asks for 65536, then 34464, then 0, which ends the loop.
    const size_t want = truncate ? std::min(sizeof buffer, maxBytes - contents.size()) : sizeof buffer;
    if (want == 0) break;
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return fail(code);
    }
    if (n == 0) break;
    // The subtraction cannot wrap, because contents never exceeds maxBytes. In prefix mode this is
    // never true, since want is already capped.
    if (size_t(n) > maxBytes - contents.size()) {
      ::close(fd);
      return fail(EFBIG);
    }
    contents.append(buffer, size_t(n));
  }
  ::close(fd);
  return contents;
}

}  // namespace

std::optional<std::string> readRegularFile(const std::filesystem::path& file, size_t maxBytes, int* error) {
  return read(file, maxBytes, false, error);
}

std::optional<std::string> readRegularFilePrefix(const std::filesystem::path& file, size_t maxBytes, int* error) {
  return read(file, maxBytes, true, error);
}

}  // namespace quarn
