#pragma once
// The agent's end of the conversation: frames are read from one descriptor (standard input) on
// the calling thread, each request runs on its own worker of a concurrent queue, so a long search
// never holds up a page read, and every answer is framed by its request (a line index's on the
// threads that scan it) and handed to one writer thread, which writes whole frames in the order
// they were handed over. A stream's next chunk is thus scanned while the previous answer is still
// being written.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // The answer's frame, in a buffer of one written before; empty when not even an error fits.
  std::string frameOf(int64_t id, const AgentResponse& response);
  // Hands a frame to the writer, waiting while too much is queued.
  void send(std::string&& frame);
  void writeFrames();
  // A frame buffer to fill, with the capacity of one already written.
  std::string spareFrame();

  int input_;
  int output_;
  std::shared_ptr<AgentCore> core_;
  int64_t maxBodyBytes_;
  FrameDecoder decoder_;
  ConcurrentQueue requestQueue_;

  // Frames waiting for the writer; a request that gets far ahead of it waits for room.
  std::mutex outputLock_;
  std::condition_variable outputChanged_;
  std::deque<std::string> waiting_;
  size_t waitingBytes_ = 0;
  bool closing_ = false;
  std::vector<std::string> spare_;
  std::thread writer_;
};

}  // namespace quarn
