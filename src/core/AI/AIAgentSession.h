#pragma once
// One agentic user turn: send the request, collect the streamed text and tool calls of that
// request (one iteration), run the calls through the dispatcher, append the assistant's message
// and the results to the history and send again, until the model answers without tool calls or a
// limit stops it (tool rounds, calls in one round, bytes of tool output in the whole turn).
//
// Events of a request that is no longer the current iteration are dropped by the iteration number
// captured in the event closure, which holds the session weakly; a provider may deliver every
// event inside `send`, so the loop may run to its end before `send` returns. The calls of a round
// run one after another through the dispatcher, whose reads may answer later from the main queue
// (they run off the interface thread). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "AI/AIEvent.h"
#include "AI/AIProvider.h"
#include "AI/AIRequest.h"
#include "AI/Tools/ToolDispatcher.h"

namespace quarn {

struct AIAgentEvent {
  // A piece of the reply, or the note naming the limit that stopped the turn.
  using TextDelta = AIEvent::TextDelta;
  // The summary of one tool call that has just run.
  struct ToolCall {
    std::string summary;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
  };
  // The provider's request failed; the turn is over.
  using Error = AIEvent::Error;
  using Done = AIEvent::Done;

  std::variant<TextDelta, ToolCall, Error, Done> payload;

  static AIAgentEvent textDelta(std::string text) { return {TextDelta{std::move(text)}}; }
  static AIAgentEvent toolCall(std::string summary) { return {ToolCall{std::move(summary)}}; }
  static AIAgentEvent error(std::string message, AIErrorKind kind) { return {Error{std::move(message), kind}}; }
  static AIAgentEvent done() { return {Done{}}; }

  friend bool operator==(const AIAgentEvent&, const AIAgentEvent&) = default;
};

class AIAgentSession final : public AICancellable, public std::enable_shared_from_this<AIAgentSession> {
 public:
  static constexpr int kDefaultMaxToolTurns = 8;
  static constexpr int64_t kDefaultMaxEgressBytes = 262'144;
  static constexpr int kDefaultMaxToolCallsPerTurn = 16;

  struct Limits {
    // Tool rounds; the model never sees the results of the last one.
    int maxToolTurns = kDefaultMaxToolTurns;
    // UTF-8 bytes of tool-result content sent back across the whole turn.
    int64_t maxEgressBytes = kDefaultMaxEgressBytes;
    // Calls run in one round; a round with more stops the turn.
    int maxToolCallsPerTurn = kDefaultMaxToolCallsPerTurn;
  };

  // Nothing is sent until start(). Made shared because the provider's closures hold it weakly.
  static std::shared_ptr<AIAgentSession> make(std::shared_ptr<AIProvider> provider, AIRequest request,
                                              ToolDispatcher dispatcher, Limits limits,
                                              std::function<void(const AIAgentEvent&)> onEvent);

  // Sends the first request; later calls do nothing.
  void start();
  // No event follows, not even done; a round of tool calls in progress stops before its next call.
  void cancel() override;

  // The request the next iteration sends; its history grows by two messages per round.
  const AIRequest& request() const { return request_; }
  // Requests sent so far.
  int iteration() const { return iteration_; }

 private:
  struct Private {};

 public:
  AIAgentSession(Private, std::shared_ptr<AIProvider> provider, AIRequest request, ToolDispatcher dispatcher,
                 Limits limits, std::function<void(const AIAgentEvent&)> onEvent);

 private:
  void sendIteration();
  void handle(const AIEvent& event);
  void finishIteration();
  // Runs the round's next call, or ends the round once none is left or a limit stops it.
  void runNextCall();
  // The owner may cancel from inside its event sink.
  void report(const AIAgentEvent& event);
  bool stopped() const { return cancelled_ || finished_; }

  std::shared_ptr<AIProvider> provider_;
  ToolDispatcher dispatcher_;
  Limits limits_;
  std::function<void(const AIAgentEvent&)> onEvent_;
  AIRequest request_;
  int turn_ = 0;
  int64_t egressBytes_ = 0;
  std::shared_ptr<AICancellable> current_;
  bool cancelled_ = false;
  bool finished_ = false;
  int iteration_ = 0;
  bool iterationOpen_ = false;
  std::string pendingText_;
  std::vector<ToolCall> pendingCalls_;
  // The round of calls being run and the results so far.
  std::vector<ToolCall> roundCalls_;
  std::vector<ToolResultMsg> roundResults_;
};

}  // namespace quarn
