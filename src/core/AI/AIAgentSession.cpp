/*
 * Drives a conversation in which a model may ask for tools: a request goes to the provider,
 * streamed text is passed on as events, and tool calls are collected until the answer ends. The
 * calls then run one by one, their results join the request's history, and the next request is
 * sent. This repeats until an answer asks for no tools, an error arrives, a limit is reached or
 * the owner cancels. Provider and tools may answer at once or later, so callbacks carry the
 * iteration number and stale ones are dropped.
 */
#include "AI/AIAgentSession.h"

#include <utility>

#include "AI/ProviderMessages.h"

namespace quarn {

// sendIteration calls shared_from_this, which works only on an object owned by a shared_ptr.
std::shared_ptr<AIAgentSession> AIAgentSession::make(std::shared_ptr<AIProvider> provider, AIRequest request,
                                                     ToolDispatcher dispatcher, Limits limits,
                                                     std::function<void(const AIAgentEvent&)> onEvent) {
  return std::make_shared<AIAgentSession>(Private{}, std::move(provider), std::move(request), std::move(dispatcher),
                                          limits, std::move(onEvent));
}

AIAgentSession::AIAgentSession(Private, std::shared_ptr<AIProvider> provider, AIRequest request,
                               ToolDispatcher dispatcher, Limits limits,
                               std::function<void(const AIAgentEvent&)> onEvent)
    : provider_(std::move(provider)),
      dispatcher_(std::move(dispatcher)),
      limits_(limits),
      onEvent_(std::move(onEvent)),
      request_(std::move(request)) {}

void AIAgentSession::start() {
  if (iteration_ == 0) sendIteration();
}

void AIAgentSession::cancel() {
  cancelled_ = true;
  // The handle is taken out of current_ before it is cancelled, so a nested cancel finds nothing
  // to cancel twice.
  if (std::shared_ptr<AICancellable> handle = std::exchange(current_, nullptr)) handle->cancel();
}

void AIAgentSession::report(const AIAgentEvent& event) {
  if (onEvent_) onEvent_(event);
}

void AIAgentSession::sendIteration() {
  if (stopped()) return;
  const int number = ++iteration_;
  iterationOpen_ = true;
  pendingText_.clear();
  pendingCalls_.clear();
  // The owner may let go of the session while a provider answering inside send drives the loop.
  const std::shared_ptr<AIAgentSession> keepAlive = shared_from_this();
  // Held weakly, so a callback the provider still keeps does not prolong the session's life.
  std::weak_ptr<AIAgentSession> weak = weak_from_this();
  std::shared_ptr<AICancellable> handle = provider_->send(request_, [weak, number](const AIEvent& event) {
    const std::shared_ptr<AIAgentSession> self = weak.lock();
    if (!self || self->iteration_ != number || !self->iterationOpen_) return;
    self->handle(event);
  });
  // The provider may have answered inside send. If iteration 1 led straight to iteration 2,
  // current_ already belongs to 2, and storing this handle would overwrite it.
  if (iteration_ != number || !iterationOpen_ || stopped()) {
    if (handle) handle->cancel();
    return;
  }
  current_ = std::move(handle);
}

void AIAgentSession::handle(const AIEvent& event) {
  if (stopped()) return;
  if (const auto* delta = std::get_if<AIEvent::TextDelta>(&event.payload)) {
    pendingText_ += delta->text;
    report(AIAgentEvent::textDelta(delta->text));
  } else if (const auto* use = std::get_if<AIEvent::ToolUse>(&event.payload)) {
    pendingCalls_.push_back(ToolCall{use->id, use->name, use->argumentsJSON});
  } else if (const auto* error = std::get_if<AIEvent::Error>(&event.payload)) {
    finished_ = true;
    iterationOpen_ = false;
    if (std::shared_ptr<AICancellable> handle = std::exchange(current_, nullptr)) handle->cancel();
    report(AIAgentEvent::error(error->message, error->kind));
  } else {
    // Closed before finishIteration, so further events of this answer are ignored and an enclosing
    // sendIteration sees that its handle is spent.
    iterationOpen_ = false;
    current_ = nullptr;
    finishIteration();
  }
}

void AIAgentSession::finishIteration() {
  if (stopped()) return;
  if (pendingCalls_.empty()) {
    finished_ = true;
    report(AIAgentEvent::done());
    return;
  }
  // The first tool round moves the user's turn into the history, where later requests find it. Its
  // content is built before context and instruction are cleared.
  if (request_.appendsUserTurn) {
    request_.history.push_back(AIMessage{AIMessage::Role::user, ProviderMessages::userContent(request_), {}, {}});
    request_.appendsUserTurn = false;
    request_.context.clear();
    request_.instruction.clear();
  }
  roundCalls_ = std::move(pendingCalls_);
  pendingCalls_.clear();
  roundResults_.clear();
  request_.history.push_back(AIMessage{AIMessage::Role::assistant, pendingText_, roundCalls_, {}});
  runNextCall();
}

void AIAgentSession::runNextCall() {
  if (stopped()) return;
  // The number of results is also the index of the next call. Limits are checked before a call, so
  // the last result may overshoot: with a limit of 100 bytes and 90 used, a 50-byte result is
  // still kept.
  const size_t next = roundResults_.size();
  if (next < roundCalls_.size() && egressBytes_ < limits_.maxEgressBytes &&
      std::ssize(roundResults_) < limits_.maxToolCallsPerTurn) {
    // The calls run one after another; a read the context does off the interface thread answers
    // later, and the round goes on from its answer.
    const ToolCall& call = roundCalls_[next];
    std::weak_ptr<AIAgentSession> weak = weak_from_this();
    const int number = iteration_;
    dispatcher_.run(call.name, call.argumentsJSON, [weak, number, id = call.id](ToolResult result) {
      const std::shared_ptr<AIAgentSession> self = weak.lock();
      if (!self || self->iteration_ != number || self->stopped()) return;
      self->report(AIAgentEvent::toolCall(result.summary));
      // The report may have led the owner to cancel.
      if (self->stopped()) return;
      self->egressBytes_ += static_cast<int64_t>(result.content.size());
      self->roundResults_.push_back(ToolResultMsg{id, std::move(result.content), result.isError});
      self->runNextCall();
    });
    return;
  }
  // Taken before the results are moved into the history, which empties roundResults_.
  const bool roundComplete = roundResults_.size() == roundCalls_.size();
  request_.history.push_back(AIMessage{AIMessage::Role::user, "", {}, std::exchange(roundResults_, {})});
  roundCalls_.clear();
  ++turn_;

  if (turn_ < limits_.maxToolTurns && roundComplete && egressBytes_ < limits_.maxEgressBytes) {
    sendIteration();
    return;
  }
  finished_ = true;
  std::string limit;
  // The step limit is named first, even if the egress limit was reached too. With both unreached,
  // the round was cut short by the call limit.
  if (turn_ < limits_.maxToolTurns) {
    limit = egressBytes_ < limits_.maxEgressBytes ? "tool-call/data egress" : "data egress";
  } else {
    limit = std::to_string(limits_.maxToolTurns) + "-tool-step";
  }
  report(AIAgentEvent::textDelta("\n\n_(reached the " + limit + " limit \u2014 stopping)_"));
  if (!cancelled_) report(AIAgentEvent::done());
}

}  // namespace quarn
