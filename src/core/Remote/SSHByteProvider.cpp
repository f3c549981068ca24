#include "Remote/SSHByteProvider.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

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

}  // namespace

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
