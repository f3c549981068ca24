#pragma once
// The agent's end of the conversation: frames are read from one descriptor (standard input) on
// the calling thread, each request runs on its own worker of a concurrent queue, and every answer
// is framed and written whole under one lock, so a long search never holds up a page read.
#include <memory>
#include <mutex>

#include "Remote/AgentCore.h"
#include "Remote/Frame.h"
#include "platform/Dispatch.h"

namespace quarn {

class LocalAgentServer {
 public:
  // The descriptors stay owned by the caller. The body limit is lowered only by tests.
  LocalAgentServer(int input, int output, std::shared_ptr<AgentCore> core, int64_t maxBodyBytes = Frame::kMaxBodyBytes);
  LocalAgentServer(const LocalAgentServer&) = delete;
  LocalAgentServer& operator=(const LocalAgentServer&) = delete;

  // Serves until the input ends (a read of no bytes), then waits for every accepted request to
  // finish. An interrupted read, or one of a non-blocking input with nothing yet, is read again.
  void run();

 private:
  void dispatch(const Bytes& body);
  void answer(int64_t id, const AgentResponse& response);

  int input_;
  int output_;
  std::shared_ptr<AgentCore> core_;
  int64_t maxBodyBytes_;
  FrameDecoder decoder_;
  ConcurrentQueue requestQueue_;
  std::mutex outputLock_;
};

}  // namespace quarn
