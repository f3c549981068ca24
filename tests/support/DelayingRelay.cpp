/*
 * Accepts loopback connections and forwards their bytes both ways, each chunk after a fixed delay.
 * One thread accepts clients, connects each to the target and starts two pump threads per
 * connection, one for each direction. A pump queues what it reads with a due time and sends from
 * the front of that queue. The hold and stop flags are atomics that the loops look at again after
 * short polls, so neither needs a wake-up signal. Relayed sockets stay open until the destructor
 * has joined all pumps.
 */
#include "support/DelayingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace quarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting pump looks again at the hold and at the end of the relay.
constexpr int kLookAgainMs = 10;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  return address;
}

bool sendAll(int fd, const std::vector<char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // `send` may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would kill the test process.
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += size_t(sent);
  }
  return true;
}

}  // namespace

std::unique_ptr<DelayingRelay> DelayingRelay::start(int targetPort, std::chrono::milliseconds delay,
                                                    std::string* whyNot) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; `getsockname` below writes the chosen one back into
  // `address`.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *whyNot = std::string("the relay cannot listen: ") + std::strerror(errno);
    if (listener >= 0) ::close(listener);
    return nullptr;
  }
  return std::unique_ptr<DelayingRelay>(new DelayingRelay(listener, ntohs(address.sin_port), targetPort, delay));
}

DelayingRelay::DelayingRelay(int listener, int port, int targetPort, std::chrono::milliseconds delay)
    : listener_(listener), port_(port), targetPort_(targetPort), delay_(delay) {
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: once the acceptor is joined, no socket or pump can be added. Shutting the
// sockets down wakes pumps blocked in a poll or send, and closing waits for the joins so that no
// pump uses a descriptor number that has been reused.
DelayingRelay::~DelayingRelay() {
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> pumps;
  {
    std::lock_guard lock(lock_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    pumps.swap(pumps_);
  }
  for (std::thread& pump : pumps) pump.join();
  for (int fd : sockets_) ::close(fd);
  ::close(listener_);
}

void DelayingRelay::acceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kLookAgainMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(targetPort_);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      continue;
    }
    // Counted only once the target has answered; a client whose target refused is closed above and
    // leaves no trace.
    ++accepted_;
    std::lock_guard lock(lock_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    pumps_.emplace_back([this, client, server] { pump(client, server); });
    pumps_.emplace_back([this, client, server] { pump(server, client); });
  }
}

void DelayingRelay::pump(int from, int to) {
  struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;  // empty: `from` ended here
  };
  std::deque<Chunk> waiting;
  bool ended = false;
  std::vector<char> buffer(64 * 1024);
  while (!stopping_) {
    int timeout = kLookAgainMs;
    if (!waiting.empty() && !held_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting.front().due - Clock::now());
      // With 4 ms left the poll waits 4, with 25 left it waits 10, and an overdue chunk gives 0.
      timeout = int(std::clamp<int64_t>(left.count(), 0, kLookAgainMs));
    }
    pollfd readable{from, POLLIN, 0};
    // After the end, polling no descriptor makes this a plain sleep. An ended socket stays
    // readable, so watching it would return at once and queue further end marks.
    const int ready = ::poll(&readable, ended ? 0 : 1, timeout);
    if (ready > 0) {
      const ssize_t got = ::read(from, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      // A read error counts as an end too. The end is queued like data, so it arrives delayed and
      // behind the bytes before it.
      ended = got <= 0;
      waiting.push_back({Clock::now() + delay_,
                         ended ? std::vector<char>() : std::vector<char>(buffer.begin(), buffer.begin() + got)});
    }
    // The delay is constant, so the queue is in due order and checking the front is enough. Chunks
    // that came due during a hold all go out in a burst after release.
    while (!waiting.empty() && !held_ && waiting.front().due <= Clock::now()) {
      Chunk chunk = std::move(waiting.front());
      waiting.pop_front();
      if (chunk.bytes.empty()) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      if (!sendAll(to, chunk.bytes)) {
        ::shutdown(from, SHUT_RD);
        return;
      }
    }
  }
}

}  // namespace quarn::test
