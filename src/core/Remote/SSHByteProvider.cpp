#include "Remote/SSHByteProvider.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "Encoding/Base64.h"
#include "platform/ChildProcess.h"

namespace quarn {

namespace {

using Clock = std::chrono::steady_clock;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the descriptor to its end; false when the deadline passes or the output grows too large.
bool readToEnd(int fd, Clock::time_point deadline, Bytes& output) {
  uint8_t chunk[64 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, int(std::min<int64_t>(left, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (output.size() + size_t(got) > SSHByteProvider::kMaxOutputBytes) return false;
    output.insert(output.end(), chunk, chunk + got);
  }
}

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// MARK: The provider

std::shared_ptr<SSHByteProvider> SSHByteProvider::make(std::string host, std::string path, int64_t pageSize,
                                                       size_t maxPages, Run run) {
  if (!run) run = runner(SSHClient::kExecutable);
  std::vector<std::string> arguments;
  try {
    arguments = SSHClient::commandArguments(host, "wc -c < " + SSHClient::shellQuoted(path));
  } catch (const SSHClient::InvalidHost&) {
    return nullptr;
  }
  std::optional<Bytes> output = run(arguments);
  std::optional<int64_t> size = output ? parseSize(*output) : std::nullopt;
  if (!size) return nullptr;
  return std::shared_ptr<SSHByteProvider>(new SSHByteProvider(std::move(host), std::move(path),
                                                              std::max<int64_t>(pageSize, 1), maxPages,
                                                              std::move(run), *size));
}

SSHByteProvider::SSHByteProvider(std::string host, std::string path, int64_t pageSize, size_t maxPages, Run run,
                                 int64_t totalBytes)
    : host(std::move(host)),
      path(std::move(path)),
      pageSize(pageSize),
      maxPages(maxPages),
      totalBytes(totalBytes),
      run_(std::move(run)),
      cache_(maxPages) {}

Bytes SSHByteProvider::bytes(UByteRange in) {
  const uint64_t end = std::min(in.upper, uint64_t(totalBytes));
  if (end <= in.lower) return {};
  Bytes out(size_t(end - in.lower));
  uint64_t offset = in.lower;
  while (offset < end) {
    const int64_t index = int64_t(offset / uint64_t(pageSize));
    Page page = cache_.page(index, [&] { return fetch(index); });
    const uint64_t within = offset - uint64_t(index) * uint64_t(pageSize);
    if (!page || page->size() <= within) return {};
    const uint64_t count = std::min<uint64_t>(page->size() - within, end - offset);
    std::memcpy(out.data() + (offset - in.lower), page->data() + within, size_t(count));
    offset += count;
  }
  return out;
}

SSHByteProvider::Page SSHByteProvider::fetch(int64_t index) const {
  const int64_t start = index * pageSize;
  if (start >= totalBytes) return std::make_shared<const Bytes>();
  const std::string command = "dd if=" + SSHClient::shellQuoted(path) + " bs=" + std::to_string(pageSize) +
                              " skip=" + std::to_string(index) + " count=1 2>/dev/null | base64";
  std::optional<Bytes> output = run_(SSHClient::commandArguments(host, command));
  if (!output) return nullptr;
  std::optional<Bytes> decoded =
      Base64::decodeIgnoringUnknown(std::string_view(reinterpret_cast<const char*>(output->data()), output->size()));
  // A file that grew or shrank on the host since its size was read gives no page here.
  if (!decoded || int64_t(decoded->size()) != std::min(totalBytes - start, pageSize)) return nullptr;
  return std::make_shared<const Bytes>(std::move(*decoded));
}

// MARK: Commands

SSHByteProvider::Run SSHByteProvider::runner(std::string executable) {
  return [executable = std::move(executable)](const std::vector<std::string>& arguments) {
    return spawnSSH(arguments, executable);
  };
}

std::optional<int64_t> SSHByteProvider::parseSize(const Bytes& output) {
  size_t first = 0, last = output.size();
  while (first < last && isBlank(output[first])) ++first;
  while (last > first && isBlank(output[last - 1])) --last;
  if (first < last && output[first] == '+') ++first;
  if (first == last) return std::nullopt;
  int64_t size = 0;
  for (size_t i = first; i < last; ++i) {
    const uint8_t c = output[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (size > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    size = size * 10 + (c - '0');
  }
  return size;
}

std::optional<Bytes> SSHByteProvider::spawnSSH(const std::vector<std::string>& arguments,
                                               const std::string& executable, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Descriptor output{ends[0]};
  Descriptor write{ends[1]};
  // The command never reads the program's own input, and its messages are not ours to show.
  Descriptor devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (devNull.fd < 0) return std::nullopt;

  std::shared_ptr<ChildProcess> child;
  try {
    child = ChildProcess::spawn(executable, arguments, devNull.fd, write.fd, devNull.fd);
  } catch (const ChildProcess::LaunchError&) {
    return std::nullopt;
  }
  ::close(std::exchange(write.fd, -1));

  Bytes bytes;
  if (!readToEnd(output.fd, deadline, bytes)) {
    child->terminate();
    return std::nullopt;
  }
  const std::optional<int> status = child->waitForExit(deadline);
  if (!status) {
    child->terminate();
    return std::nullopt;
  }
  if (child->exitStatus() != 0) return std::nullopt;
  return bytes;
}

}  // namespace quarn
