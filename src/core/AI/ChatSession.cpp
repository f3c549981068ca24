/*
 * Keeps a conversation's transcript and folds provider events into it. send adds a user turn and
 * an empty assistant turn, then starts a plain or agentic request whose events pass isCurrent
 * before they reach the last turn. A request carries the generation_ it began with; cancel raises
 * that number and finishTurn clears isStreaming_, so late events fall away. turnText flattens a
 * turn into one text, and TurnTextReader gives the same text piece by piece as the turn grows.
 */
#include "AI/ChatSession.h"

namespace quarn {

bool ChatTurn::isEmpty() const {
  for (const ChatSegment& segment : segments) {
    const auto* text = std::get_if<ChatSegment::Text>(&segment.payload);
    if (!text || !text->text.empty()) return false;
  }
  return true;
}

namespace {

std::string markedLine(const ChatSegment& segment, bool emphasised) {
  std::string line;
  if (const auto* call = std::get_if<ChatSegment::ToolCall>(&segment.payload)) {
    line = "\u203a " + call->summary;
  } else if (const auto* error = std::get_if<ChatSegment::Error>(&segment.payload)) {
    line = "Error: " + error->message;
  } else {
    line = "(cancelled)";
  }
  return emphasised ? "_" + line + "_" : line;
}

}  // namespace

// The text "Hi", a tool call "read" and an error "x" give "Hi", "› read" and "Error: x", each a
// paragraph apart. Adjacent text segments join without a break, while two marked lines in a row
// are still separated.
SharedText ChatTranscript::turnText(const ChatTurn& turn, bool emphasised) {
  SharedText out;
  std::optional<bool> previousWasText;
  for (const ChatSegment& segment : turn.segments) {
    if (const auto* text = std::get_if<ChatSegment::Text>(&segment.payload)) {
      if (text->text.empty()) continue;
      // An unset previousWasText does not equal false, so text that opens the turn gets no leading
      // break.
      if (previousWasText == false) out.append("\n\n");
      out.append(text->text);
      previousWasText = true;
      continue;
    }
    if (previousWasText.has_value()) out.append("\n\n");
    out.append(markedLine(segment, emphasised));
    previousWasText = false;
  }
  return out;
}

// Resumes at segment_ and offset_. After "Hel" the offset is 3; once the segment reads "Hello" the
// next call gives "lo" and the offset becomes 5. If a tool call follows, the reader leaves the
// finished text, resets the offset and gives the marked line after a blank line. The separators
// must match those of turnText, or the pieces would not add up to its result.
std::optional<std::string> ChatTranscript::TurnTextReader::added(const ChatTurn& turn) {
  // Resting just past the last segment with offset 0 is normal after a marked line; a nonzero
  // offset there means a partly read text has vanished.
  if (segment_ > turn.segments.size() || (segment_ == turn.segments.size() && offset_ > 0)) return std::nullopt;
  std::string out;
  for (; segment_ < turn.segments.size(); ++segment_) {
    const ChatSegment& segment = turn.segments[segment_];
    const bool last = segment_ + 1 == turn.segments.size();
    if (const auto* text = std::get_if<ChatSegment::Text>(&segment.payload)) {
      if (text->text.size() < offset_) return std::nullopt;
      if (offset_ == 0 && !text->text.empty()) {
        // A segment that counts begins: a paragraph apart from one of another kind.
        if (previousWasText_ == false) out += "\n\n";
        previousWasText_ = true;
        anyGiven_ = true;
      }
      text->text.appendTo(out, offset_);
      offset_ = text->text.size();
      // Only the last segment grows; the reader stays on it.
      if (last) break;
      offset_ = 0;
      continue;
    }
    // Text was already given from this position, but it now holds another kind of segment, so the
    // turn was rewritten rather than extended.
    if (offset_ > 0) return std::nullopt;
    if (anyGiven_) out += "\n\n";
    out += markedLine(segment, emphasised_);
    previousWasText_ = false;
    anyGiven_ = true;
  }
  return out;
}

ChatSession::ChatSession(std::shared_ptr<AIProvider> provider, std::shared_ptr<KeyVerificationRecording> keyRecorder)
    : provider_(std::move(provider)), keyRecorder_(std::move(keyRecorder)) {}

ChatSession::~ChatSession() {
  // Expires the closures' weak handle before cancelling, so an event raised by the cancel itself
  // cannot reach a session being destroyed.
  lifetime_.reset();
  if (std::shared_ptr<AICancellable> handle = std::exchange(inflight_, nullptr)) handle->cancel();
}

// Tool calls, errors and cancel marks enter the history as their plain marked lines, not as
// structured tool data.
std::vector<AIMessage> ChatSession::messages() const {
  std::vector<AIMessage> out;
  out.reserve(transcript_.size());
  for (const ChatTurn& turn : transcript_) out.push_back(AIMessage{turn.role, ChatTranscript::turnText(turn), {}, {}});
  return out;
}

void ChatSession::send(const std::string& text, const std::vector<ContextChunk>& context,
                       const std::optional<std::string>& system, const std::optional<std::string>& documentLabel) {
  if (text.empty() || isStreaming_) return;
  std::optional<ToolDispatcher> dispatcher;
  if (agentMode) {
    if (toolDispatcherFactory) {
      dispatcher = toolDispatcherFactory();
    } else {
      dispatcher = toolDispatcher;
    }
  }
  // Taken before the new turns are added, since the request carries this message separately as its
  // instruction.
  std::vector<AIMessage> history = messages();

  const std::optional<std::string> previousLabel = history.empty() ? std::nullopt : lastDocumentLabel_;
  std::optional<std::string> prompt = system;
  // Going from label "a" to "b" adds the note to the system prompt, or makes it the whole prompt
  // when there is none. A first message, or one without a label, gets no note.
  if (previousLabel && documentLabel && *previousLabel != *documentLabel) {
    prompt = system ? *system + "\n\n" + kDocumentSwitchNote : std::string(kDocumentSwitchNote);
  }
  // A message without a label leaves the last known one in place, so a later switch is still
  // noticed.
  if (documentLabel) lastDocumentLabel_ = documentLabel;

  transcript_.push_back(ChatTurn{AIMessage::Role::user, {ChatSegment::text(text)}});
  // The empty assistant turn has to be last, because appendToLastTurn writes to whichever turn
  // ends the transcript.
  transcript_.push_back(ChatTurn{AIMessage::Role::assistant, {}});
  isStreaming_ = true;
  const int64_t turn = ++generation_;
  changed();
  // onChange may have called cancel, in which case no request must go out.
  if (!isCurrent(turn)) return;

  AIRequest request;
  request.instruction = text;
  request.context = context;
  request.history = std::move(history);
  request.systemPrompt = std::move(prompt);
  request.appendsUserTurn = true;
  if (dispatcher) {
    request.tools.assign(kAllAITools.begin(), kAllAITools.end());
    startAgentic(request, std::move(*dispatcher), turn);
  } else {
    startStreaming(request, turn);
  }
}

void ChatSession::startStreaming(const AIRequest& request, int64_t turn) {
  std::weak_ptr<const int> alive = lifetime_;
  std::shared_ptr<AICancellable> handle = provider_->send(request, [this, alive, turn](const AIEvent& event) {
    // The lifetime is tested before isCurrent, which reads the session's members.
    if (alive.expired() || !isCurrent(turn)) return;
    if (const auto* delta = std::get_if<AIEvent::TextDelta>(&event.payload)) {
      recordDelta(delta->text);
    } else if (const auto* error = std::get_if<AIEvent::Error>(&event.payload)) {
      recordError(error->message, error->kind);
    } else if (std::holds_alternative<AIEvent::Done>(event.payload)) {
      finishTurn();
    }
    // No tools were offered: a tool call is ignored.
  });
  // The provider may deliver its last event inside send, before the handle exists here. The turn
  // is then over, and storing the handle would leave a finished request in inflight_.
  if (isCurrent(turn)) {
    inflight_ = std::move(handle);
  } else if (handle) {
    handle->cancel();
  }
}

void ChatSession::startAgentic(const AIRequest& request, ToolDispatcher dispatcher, int64_t turn) {
  std::weak_ptr<const int> alive = lifetime_;
  AIAgentSession::Limits limits;
  limits.maxToolTurns = maxToolTurns;
  std::shared_ptr<AIAgentSession> agent =
      AIAgentSession::make(provider_, request, std::move(dispatcher), limits, [this, alive, turn](const AIAgentEvent& event) {
        if (alive.expired() || !isCurrent(turn)) return;
        if (const auto* delta = std::get_if<AIAgentEvent::TextDelta>(&event.payload)) {
          recordDelta(delta->text);
        } else if (const auto* call = std::get_if<AIAgentEvent::ToolCall>(&event.payload)) {
          appendToLastTurn(ChatSegment::toolCall(call->summary));
          changed();
        } else if (const auto* error = std::get_if<AIAgentEvent::Error>(&event.payload)) {
          recordError(error->message, error->kind);
        } else {
          finishTurn();
        }
      });
  // Stored before start, so that a cancel or a finish during start finds the agent in inflight_.
  inflight_ = agent;
  agent->start();
}

void ChatSession::recordDelta(const std::string& text) {
  if (keyRecorder_) keyRecorder_->recordVerified(provider_->kind());
  appendToLastTurn(ChatSegment::text(text));
  changed();
}

void ChatSession::recordError(const std::string& message, AIErrorKind kind) {
  // Only an authentication refusal speaks against the key; other errors leave its record alone.
  if (kind == AIErrorKind::auth && keyRecorder_) keyRecorder_->recordFailed(provider_->kind());
  appendToLastTurn(ChatSegment::error(message));
  finishTurn();
}

// Clears the state before notifying, so a listener that calls send from onChange is not turned
// away as still streaming.
void ChatSession::finishTurn() {
  isStreaming_ = false;
  inflight_ = nullptr;
  changed();
}

// Consecutive deltas such as "Hel" and "lo" merge into one segment, while text after a tool call
// opens a new one. This is the growth at the end that TurnTextReader relies on.
void ChatSession::appendToLastTurn(ChatSegment segment) {
  if (transcript_.empty()) return;
  std::vector<ChatSegment>& segments = transcript_.back().segments;
  if (auto* text = std::get_if<ChatSegment::Text>(&segment.payload); text && !segments.empty()) {
    if (auto* last = std::get_if<ChatSegment::Text>(&segments.back().payload)) {
      last->text.append(text->text);
      return;
    }
  }
  segments.push_back(std::move(segment));
}

// The generation is raised and the state cleared before the handle is cancelled, so events raised
// by that cancel are dropped. A call that neither stops a stream nor places a mark notifies
// nobody.
void ChatSession::cancel() {
  ++generation_;
  std::shared_ptr<AICancellable> handle = std::exchange(inflight_, nullptr);
  const bool wasStreaming = std::exchange(isStreaming_, false);
  bool marked = false;
  if (!transcript_.empty() && transcript_.back().role == AIMessage::Role::assistant && transcript_.back().isEmpty()) {
    transcript_.back().segments = {ChatSegment::cancelled()};
    marked = true;
  }
  if (handle) handle->cancel();
  if (wasStreaming || marked) changed();
}

void ChatSession::changed() {
  if (onChange) onChange();
}

}  // namespace quarn
