#pragma once
// A `quarn --agent` child behind a relay that records every request and answer passing between it
// and a transport, and can hold requests back: for tests that count what a client sends, or that
// need a fetch to be in flight while they act.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Remote/AgentTransport.h"
#include "support/AgentPeer.h"

namespace quarn::test {

class RecordingAgent {
 public:
  explicit RecordingAgent(const std::string& binary);
  // Closes the transport and waits for the relay and the agent to end.
  ~RecordingAgent();

  const std::shared_ptr<AgentTransport>& transport() const { return transport_; }

  // Every request of the case seen so far, in order.
  template <class Case>
  std::vector<Case> requests() {
    std::lock_guard lock(mutex_);
    std::vector<Case> found;
    for (const RequestEnvelope& envelope : requests_) {
      if (auto* c = std::get_if<Case>(&envelope.request.value)) found.push_back(*c);
    }
    return found;
  }
  // Waits until the predicate over the recorded traffic holds; false after the limit.
  bool waitFor(const std::function<bool(const std::vector<RequestEnvelope>& requests,
                                        const std::vector<ResponseEnvelope>& answers)>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Requests arriving from now on wait (recorded, not forwarded) until release().
  void hold();
  void release();

 private:
  void recordRequests();
  void forwardRequests();
  void forwardAnswers();

  LocalAgentChild child_;
  TestPipe fromClient_, toClient_;
  std::shared_ptr<AgentTransport> transport_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool clientEnded_ = false;
  std::deque<Bytes> waiting_;  // request bodies not yet forwarded
  std::vector<RequestEnvelope> requests_;
  std::vector<ResponseEnvelope> answers_;
  std::thread recordThread_, requestThread_, answerThread_;
};

}  // namespace quarn::test
