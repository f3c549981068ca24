#include "Project/WorkspaceSandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Encoding/UTF8Decoding.h"
#include "platform/FileHandle.h"

namespace quarn {

namespace {

constexpr std::string_view kOutside = "path is outside the workspace";
constexpr std::string_view kBeyondRange = "(range beyond the first 4 MB of the file)";
constexpr size_t kReadStep = size_t(1) << 16;

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The path the kernel gives for an open descriptor.
std::optional<std::string> openedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || size_t(length) >= target.size()) return std::nullopt;
  target.resize(size_t(length));
  return target;
}

}  // namespace

bool WorkspaceSandbox::contains(std::string_view resolvedPath) const {
  const std::string& rootPath = root.native();
  if (rootPath.empty()) return false;
  return resolvedPath == rootPath || (resolvedPath.size() > rootPath.size() && resolvedPath.starts_with(rootPath) &&
                                      resolvedPath[rootPath.size()] == '/');
}

std::optional<std::filesystem::path> WorkspaceSandbox::resolve(std::string_view path) const {
  // No file name holds a NUL byte, and a C string would cut the path there.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // Appended as text: a path starting with "/" still names something under the root.
  std::string candidate = root.native();
  candidate += '/';
  candidate += path;
  if (const auto resolved = realPath(candidate)) {
    if (contains(*resolved)) return std::filesystem::path(*resolved);
    return std::nullopt;
  }
  std::string lexical = std::filesystem::path(candidate).lexically_normal().native();
  while (lexical.size() > 1 && lexical.back() == '/') lexical.pop_back();
  if (contains(lexical)) return std::filesystem::path(lexical);
  return std::nullopt;
}

std::variant<Bytes, WorkspaceSandbox::ReadFailure> WorkspaceSandbox::readPrefix(const std::filesystem::path& resolved,
                                                                                int64_t maxBytes) const {
  // Not following a final link, and not waiting for a writer should the file be a FIFO.
  FileHandle file(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!file.isOpen()) return ReadFailure::unreadable;
  // A folder on the way may have been swapped for a link since the path was resolved: what counts
  // is what the descriptor names.
  const auto opened = openedPath(file.fileDescriptor());
  if (!opened) return ReadFailure::unreadable;
  if (!contains(*opened)) return ReadFailure::outside;
  struct stat status {};
  if (::fstat(file.fileDescriptor(), &status) != 0 || !S_ISREG(status.st_mode)) return ReadFailure::unreadable;

  const size_t limit = size_t(std::max<int64_t>(maxBytes, 0));
  Bytes bytes;
  bytes.reserve(std::min(limit, size_t(std::max<off_t>(status.st_size, 0))));
  while (bytes.size() < limit) {
    const size_t done = bytes.size();
    bytes.resize(std::min(limit, done + kReadStep));
    const ssize_t n = ::pread(file.fileDescriptor(), bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) {
      bytes.resize(done);
      continue;
    }
    if (n < 0) return ReadFailure::unreadable;
    bytes.resize(done + size_t(n));
    if (n == 0) break;
  }
  return bytes;
}

std::string WorkspaceExcerptReader::excerpt(std::string_view path, int64_t start, int64_t count) const {
  const auto resolved = sandbox.resolve(path);
  if (!resolved) return std::string(kOutside);
  const auto read = sandbox.readPrefix(*resolved, maxBytes);
  if (const auto* failure = std::get_if<WorkspaceSandbox::ReadFailure>(&read)) {
    if (*failure == WorkspaceSandbox::ReadFailure::outside) return std::string(kOutside);
    // The path goes back to the assistant as text, so it is repaired to valid UTF-8 first.
    return "Could not read " + decodeUTF8Replacing(path) + ".";
  }
  // A character cut at the limit becomes one replacement character.
  const std::string text = decodeUTF8Replacing(std::get<Bytes>(read));
  std::vector<std::string_view> lines;
  size_t lineStart = 0;
  for (;;) {
    const size_t lf = text.find('\n', lineStart);
    if (lf == std::string::npos) {
      lines.push_back(std::string_view(text).substr(lineStart));
      break;
    }
    lines.push_back(std::string_view(text).substr(lineStart, lf - lineStart));
    lineStart = lf + 1;
  }

  // The numbers come from the model: no arithmetic on them may overflow.
  const auto lineCount = int64_t(lines.size());
  const int64_t first = start <= 1 ? 0 : start - 1;
  if (first >= lineCount) return std::string(kBeyondRange);
  if (count <= 0) return "";
  const int64_t end = count >= lineCount - first ? lineCount : first + count;
  std::string out;
  for (int64_t k = first; k < end; ++k) {
    if (k > first) out += '\n';
    out += lines[size_t(k)];
  }
  return out;
}

}  // namespace quarn
