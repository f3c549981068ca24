/*
 * Plays the peer of an agent in tests, either by exchanging length-prefixed frames on raw
 * descriptors or by starting the program with --agent on three pipes. Each descriptor is owned by
 * one TestPipe, where -1 means closed or handed over. LocalAgentConnection passes the two
 * conversation ends on to a transport, while the child object keeps the process and its error
 * pipe.
 */
#include "support/AgentPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Remote/AgentTransport.h"
#include "Remote/Frame.h"

namespace quarn {
void PrintTo(const AgentResponse& response, std::ostream* out) {
  std::string json = AgentJSON::encode(ResponseEnvelope{0, response});
  *out << json.substr(0, 300);
}
}  // namespace quarn

namespace quarn::test {

TestPipe::TestPipe() {
  int fds[2];
  // On failure both ends stay -1, and closing them does nothing.
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    read = fds[0];
    write = fds[1];
  }
}

TestPipe::~TestPipe() {
  closeRead();
  closeWrite();
}

void TestPipe::closeRead() {
  if (read >= 0) ::close(read);
  // Makes a second call, such as the destructor's, harmless: the number may belong to another file
  // by then.
  read = -1;
}

void TestPipe::closeWrite() {
  if (write >= 0) ::close(write);
  write = -1;
}

bool writeAllTo(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

namespace {

bool readExactly(int fd, uint8_t* into, size_t size, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // Clamped because poll takes a negative timeout as waiting forever; with 0 it still accepts
    // data that is already there.
    int ready = ::poll(&p, 1, int(std::max<int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::optional<Bytes> readFrameBody(int fd, std::chrono::milliseconds limit) {
  // One deadline covers header and body together, so a slow sender cannot stretch the limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  uint8_t header[4];
  if (!readExactly(fd, header, 4, deadline)) return std::nullopt;
  // Big-endian length: the bytes 00 00 01 02 announce a body of 258 bytes.
  size_t length = size_t(header[0]) << 24 | size_t(header[1]) << 16 | size_t(header[2]) << 8 | header[3];
  Bytes body(length);
  if (!readExactly(fd, body.data(), length, deadline)) return std::nullopt;
  return body;
}

std::string requestFrame(int64_t id, const AgentRequest& request) {
  return Frame::encodeChecked(RequestEnvelope{id, request}, Frame::kMaxBodyBytes);
}

std::string responseFrame(int64_t id, const AgentResponse& response) {
  return Frame::encodeChecked(ResponseEnvelope{id, response}, Frame::kMaxBodyBytes);
}

std::vector<ResponseEnvelope> readResponsesUntilEnd(int fd, int64_t id) {
  std::vector<ResponseEnvelope> envelopes;
  while (auto body = readFrameBody(fd)) {
    envelopes.push_back(AgentJSON::decodeResponseEnvelope(*body));
    const auto& last = envelopes.back();
    // Answers to other requests are kept in the result but do not end the reading.
    if (last.id != id) continue;
    if (last.response.as<AgentResponse::Match>()) continue;
    if (auto* progress = last.response.as<AgentResponse::IndexProgress>(); progress && !progress->done) continue;
    break;
  }
  return envelopes;
}

std::string drain(int fd) {
  std::string all;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, size_t(n));
  }
  return all;
}

LocalAgentChild::LocalAgentChild(const std::string& binary) {
  process_ = ChildProcess::spawn(binary, {"--agent"}, in_.read, out_.write, err_.write);
  // The child's ends are closed on this side; a write end left open here would keep errors() and
  // output() from ever reaching end of input.
  in_.closeRead();
  out_.closeWrite();
  err_.closeWrite();
}

LocalAgentChild::~LocalAgentChild() {
  // Closing the pipes comes first, then a child still running is terminated, and the wait collects
  // it in either case.
  in_.closeWrite();
  out_.closeRead();
  if (process_->isRunning()) process_->terminate();
  process_->waitForExit();
}

std::pair<int, int> LocalAgentChild::releaseConversation() {
  std::pair<int, int> fds{out_.read, in_.write};
  // Cleared so that the pipes' destructors leave the descriptors to their new owner.
  out_.read = -1;
  in_.write = -1;
  return fds;
}

LocalAgentConnection::LocalAgentConnection(const std::string& binary) : child(binary) {
  auto [input, output] = child.releaseConversation();
  transport = AgentTransport::make(input, output, child.process());
}

// Runs before the members are destroyed, so the transport is closed before the child's destructor
// waits for the process.
LocalAgentConnection::~LocalAgentConnection() { transport->close(); }

}  // namespace quarn::test
