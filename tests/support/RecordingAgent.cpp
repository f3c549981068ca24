/*
 * Sits between a transport and an agent child and copies frames both ways on three threads. One
 * thread records requests and queues them, a second passes the queue on to the agent unless it is
 * held, and the third records answers and returns them. The mutex guards the records, the queue
 * and the flags, and each change that could end a wait signals the condition variable. The end of
 * the stream travels the same way: client, queue, agent, answers.
 */
#include "support/RecordingAgent.h"

#include "Remote/Frame.h"

namespace quarn::test {

namespace {
// The relay idles as long as the test does.
constexpr auto kIdle = std::chrono::hours(1);
}  // namespace

RecordingAgent::RecordingAgent(const std::string& binary) : child_(binary) {
  transport_ = AgentTransport::make(toClient_.read, fromClient_.write, nullptr);
  // The transport now works with these two descriptors, so the pipes give them up. The threads
  // start last, once everything they use is in place.
  toClient_.read = -1;
  fromClient_.write = -1;
  recordThread_ = std::thread([this] { recordRequests(); });
  requestThread_ = std::thread([this] { forwardRequests(); });
  answerThread_ = std::thread([this] { forwardAnswers(); });
}

RecordingAgent::~RecordingAgent() {
  // Must come first: while requests are held, the forwarding thread doesn't end even after the
  // client has, and its join would hang.
  release();
  transport_->close();
  recordThread_.join();
  requestThread_.join();
  answerThread_.join();
}

void RecordingAgent::recordRequests() {
  while (auto body = readFrameBody(fromClient_.read, kIdle)) {
    std::lock_guard lock(mutex_);
    // Decoded before the move below empties the body.
    requests_.push_back(AgentJSON::decodeRequestEnvelope(*body));
    waiting_.push_back(std::move(*body));
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  clientEnded_ = true;
  changed_.notify_all();
}

void RecordingAgent::forwardRequests() {
  for (;;) {
    Bytes body;
    {
      std::unique_lock lock(mutex_);
      // Wakes for a request that may go out, or for the end once the queue is drained. Requests
      // queued before the client closed are still forwarded.
      changed_.wait(lock, [&] { return (!holding_ && !waiting_.empty()) || (clientEnded_ && waiting_.empty()); });
      if (waiting_.empty()) break;
      body = std::move(waiting_.front());
      waiting_.pop_front();
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Written without the lock, so a slow agent doesn't stop requests from being recorded.
    if (!writeAllTo(child_.input(), Frame::encodeBodyChecked(text, Frame::kMaxBodyBytes))) break;
  }
  child_.closeInput();  // the agent finishes what it has and exits
}

void RecordingAgent::forwardAnswers() {
  while (auto body = readFrameBody(child_.output(), kIdle)) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before it is passed on, so an answer the client has received is already in the
      // records.
      answers_.push_back(AgentJSON::decodeResponseEnvelope(*body));
      changed_.notify_all();
    }
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    if (!writeAllTo(toClient_.write, Frame::encodeBodyChecked(text, Frame::kMaxBodyBytes))) break;
  }
  // Tells the client's side that no more answers will come.
  toClient_.closeWrite();
}

bool RecordingAgent::waitFor(
    const std::function<bool(const std::vector<RequestEnvelope>&, const std::vector<ResponseEnvelope>&)>& predicate,
    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate runs with the mutex held, so it must not call requests(), hold() or release(),
  // which lock it again.
  return changed_.wait_for(lock, limit, [&] { return predicate(requests_, answers_); });
}

void RecordingAgent::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void RecordingAgent::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

}  // namespace quarn::test
