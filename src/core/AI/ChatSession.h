#pragma once
// The model behind the assistant panel: the transcript of the conversation, each user message
// sent as a plain streamed reply or as an agentic turn of the agent loop, the streamed events
// folded back into the last turn, the key recorded as working or refused, and Stop. A generation
// counter drops every event of a turn that was stopped or replaced; the closures handed to the
// provider hold the session weakly, so events after it is gone do nothing. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AI/AIAgentSession.h"
#include "AI/AIKeyState.h"
#include "AI/AIProvider.h"
#include "AI/ChatTurn.h"
#include "AI/Tools/ToolDispatcher.h"
#include "Context/ContextChunk.h"

namespace quarn {

class ChatSession {
 public:
  static constexpr const char* kDocumentSwitchNote =
      "The user has switched to a different active document. Earlier turns referred to a different document and "
      "may no longer be relevant \u2014 answer about the current document (shown in Context) unless the user "
      "explicitly refers back.";

  ChatSession(std::shared_ptr<AIProvider> provider, std::shared_ptr<KeyVerificationRecording> keyRecorder);
  ChatSession(const ChatSession&) = delete;
  ChatSession& operator=(const ChatSession&) = delete;
  ~ChatSession();

  // Starts a turn: ignored when the text is empty or a turn is streaming. An agentic turn (agent
  // mode on and a dispatcher to be had) offers all six tools; otherwise none are offered.
  void send(const std::string& text, const std::vector<ContextChunk>& context,
            const std::optional<std::string>& system, const std::optional<std::string>& documentLabel);
  // Stops the turn in progress: an assistant turn without content becomes the cancel mark, one
  // with content keeps it.
  void cancel();

  // The transcript as the history of the next request: one plain text message per turn.
  std::vector<AIMessage> messages() const;
  const std::vector<ChatTurn>& transcript() const { return transcript_; }
  bool isStreaming() const { return isStreaming_; }
  AIProviderKind providerKind() const { return provider_->kind(); }

  // After every change the user can see.
  std::function<void()> onChange;
  // The next message runs as an agentic turn.
  bool agentMode = false;
  // The dispatcher of agentic turns when no factory is set.
  std::optional<ToolDispatcher> toolDispatcher;
  // A fresh dispatcher for each agentic turn (bound to the document active then).
  std::function<ToolDispatcher()> toolDispatcherFactory;
  int maxToolTurns = AIAgentSession::kDefaultMaxToolTurns;

 private:
  bool isCurrent(int64_t turn) const { return generation_ == turn && isStreaming_; }
  void startStreaming(const AIRequest& request, int64_t turn);
  void startAgentic(const AIRequest& request, ToolDispatcher dispatcher, int64_t turn);
  void recordDelta(const std::string& text);
  void recordError(const std::string& message, AIErrorKind kind);
  void finishTurn();
  void appendToLastTurn(ChatSegment segment);
  void changed();

  std::shared_ptr<AIProvider> provider_;
  std::shared_ptr<KeyVerificationRecording> keyRecorder_;
  std::vector<ChatTurn> transcript_;
  bool isStreaming_ = false;
  std::shared_ptr<AICancellable> inflight_;
  int64_t generation_ = 0;
  std::optional<std::string> lastDocumentLabel_;
  // Held weakly by every closure given away.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
