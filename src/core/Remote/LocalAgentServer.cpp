#include "Remote/LocalAgentServer.h"

#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Remote/SignalGuard.h"

namespace quarn {

namespace {

// Frames waiting to be written beyond which a request waits for the writer (a client reading
// slowly); one larger frame still goes alone.
constexpr size_t kMaxWaitingBytes = 4 << 20;
// Frame buffers kept for reuse, and the largest capacity worth keeping.
constexpr size_t kMaxSpareFrames = 16;
constexpr size_t kMaxSpareCapacity = 4 << 20;

// Writes the frames whole, in order, with as few calls as it can. Stops at the first failure: the
// client is gone, and the rest would be lost the same way.
void writeInOrder(int fd, const std::vector<std::string>& frames) {
  std::vector<iovec> pieces;
  pieces.reserve(frames.size());
  for (const std::string& frame : frames) {
    if (!frame.empty()) pieces.push_back({const_cast<char*>(frame.data()), frame.size()});
  }
  size_t at = 0;
  while (at < pieces.size()) {
    const int count = int(std::min<size_t>(pieces.size() - at, IOV_MAX));
    const ssize_t n = ::writev(fd, pieces.data() + at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Step over what went out; a piece written in part is continued.
    for (size_t left = size_t(n); left > 0;) {
      iovec& piece = pieces[at];
      const size_t step = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + step;
      piece.iov_len -= step;
      left -= step;
      if (piece.iov_len == 0) ++at;
    }
  }
}

}  // namespace

LocalAgentServer::LocalAgentServer(int input, int output, std::shared_ptr<AgentCore> core, int64_t maxBodyBytes)
    : input_(input),
      output_(output),
      core_(std::move(core)),
      maxBodyBytes_(maxBodyBytes),
      requestQueue_(queueLabel(".agent.requests")) {}

void LocalAgentServer::run() {
  writer_ = std::thread([this] { writeFrames(); });
  Bytes buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(input_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Input inherited in non-blocking mode has nothing yet; only a read of 0 bytes ends it.
      pollfd wait{input_, POLLIN, 0};
      while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    if (n <= 0) break;
    // An oversized header empties the decoder; reading simply goes on.
    for (const Bytes& body : decoder_.feed(std::span(buffer.data(), size_t(n)))) dispatch(body);
  }
  requestQueue_.waitIdle();
  {
    std::lock_guard lock(outputLock_);
    closing_ = true;
  }
  outputChanged_.notify_all();
  writer_.join();
}

void LocalAgentServer::dispatch(const Bytes& body) {
  std::optional<RequestEnvelope> envelope;
  try {
    envelope = AgentJSON::decodeRequestEnvelope(body);
  } catch (const AgentDecodingError&) {
    return;  // no id is known, so nothing can be answered
  }
  requestQueue_.async([this, envelope = std::move(*envelope)] {
    const AgentCore::Framing framing{[&](const AgentResponse& response) { return frameOf(envelope.id, response); },
                                     [&](std::string&& frame) { send(std::move(frame)); }};
    core_->handle(
        envelope.request, [&](const AgentResponse& response) { send(frameOf(envelope.id, response)); }, &framing);
  });
}

std::string LocalAgentServer::spareFrame() {
  std::lock_guard lock(outputLock_);
  if (spare_.empty()) return {};
  std::string frame = std::move(spare_.back());
  spare_.pop_back();
  return frame;
}

std::string LocalAgentServer::frameOf(int64_t id, const AgentResponse& response) {
  std::string frame = spareFrame();
  try {
    Frame::encodeInto(frame, id, response, maxBodyBytes_);
  } catch (const std::exception&) {
    try {
      Frame::encodeInto(frame, id, AgentResponse::error("frame encode failed"), maxBodyBytes_);
    } catch (const std::exception&) {
      return {};
    }
  }
  return frame;
}

void LocalAgentServer::send(std::string&& frame) {
  if (frame.empty()) return;
  std::unique_lock lock(outputLock_);
  outputChanged_.wait(lock, [&] { return waitingBytes_ == 0 || waitingBytes_ + frame.size() <= kMaxWaitingBytes; });
  waitingBytes_ += frame.size();
  waiting_.push_back(std::move(frame));
  lock.unlock();
  outputChanged_.notify_all();
}

void LocalAgentServer::writeFrames() {
  std::vector<std::string> batch;
  for (;;) {
    {
      std::unique_lock lock(outputLock_);
      // The frames written last are kept for reuse.
      for (std::string& frame : batch) {
        if (spare_.size() < kMaxSpareFrames && frame.capacity() <= kMaxSpareCapacity) spare_.push_back(std::move(frame));
      }
      batch.clear();
      outputChanged_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      while (!waiting_.empty()) {
        batch.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
      }
      waitingBytes_ = 0;
    }
    outputChanged_.notify_all();
    SignalGuard::ignoreSIGPIPE();
    // A failure means the client is gone; requests carry on and their answers are lost.
    writeInOrder(output_, batch);
  }
}

}  // namespace quarn
