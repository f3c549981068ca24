#include "Remote/LocalAgentServer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Remote/SignalGuard.h"
#include "platform/WriteAll.h"

namespace quarn {

LocalAgentServer::LocalAgentServer(int input, int output, std::shared_ptr<AgentCore> core, int64_t maxBodyBytes)
    : input_(input),
      output_(output),
      core_(std::move(core)),
      maxBodyBytes_(maxBodyBytes),
      requestQueue_(queueLabel(".agent.requests")) {}

void LocalAgentServer::run() {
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
}

void LocalAgentServer::dispatch(const Bytes& body) {
  std::optional<RequestEnvelope> envelope;
  try {
    envelope = AgentJSON::decodeRequestEnvelope(body);
  } catch (const AgentDecodingError&) {
    return;  // no id is known, so nothing can be answered
  }
  requestQueue_.async([this, envelope = std::move(*envelope)] {
    core_->handle(envelope.request, [&](const AgentResponse& response) { answer(envelope.id, response); });
  });
}

void LocalAgentServer::answer(int64_t id, const AgentResponse& response) {
  // Each worker frames into a buffer of its own, so a stream of answers costs no allocation each.
  thread_local std::string frame;
  struct Trim {
    ~Trim() {
      if (frame.capacity() > (4 << 20)) std::string().swap(frame);
    }
  } trim;
  try {
    Frame::encodeInto(frame, ResponseEnvelope{id, response}, maxBodyBytes_);
  } catch (const std::exception&) {
    try {
      Frame::encodeInto(frame, ResponseEnvelope{id, AgentResponse::error("frame encode failed")}, maxBodyBytes_);
    } catch (const std::exception&) {
      return;
    }
  }
  std::lock_guard lock(outputLock_);
  SignalGuard::ignoreSIGPIPE();
  // A failure means the client is gone; the request carries on and its answers are lost.
  writeAll(output_, frame.data(), frame.size());
}

}  // namespace quarn
