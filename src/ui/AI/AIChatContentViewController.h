#pragma once
// The assistant panel's content: the key status of the selected provider, the conversation, the
// chips of the context that will go with the next message, how much of it goes to whom, and the
// input row (Agent, the message field, Send/Stop). It owns the chat session and only renders its
// state. A change of the session costs what it added: new text goes to the reply's view, which
// has it parsed and laid out on workers in pieces, each once (ChatReplyView), and new turns get
// views of their own while the others stay. The transcript places only the rows near its view
// (ChatTranscriptView), so a conversation of any length can be read to its end. What the interface
// thread does for a reply happens in frames, every 50 ms while a reply streams and at once when a
// turn is added or ends, and as pieces come back, each bounded, so a reply of any size leaves the
// window free to answer (Stop among others). Main thread.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "AI/AIKeyState.h"
#include "AI/AIKeyStatus.h"
#include "AI/AIProvider.h"
#include "AI/ChatSession.h"
#include "Context/DocumentContextAssembler.h"
#include "ui/Toolkit/ThemedLayerBackground.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quarn {

class ChatTranscriptView;

class AIChatContentViewController final : public ThemedLayerBackgroundView {
  Q_OBJECT

 public:
  static constexpr const char* kAgentModeKey = "ai.agentMode";
  static constexpr const char* kAgentTitle = "Agent";
  static constexpr const char* kAgentToolTip =
      "Let the assistant read/search the project via tools (each call is disclosed). Bounded + read-only.";
  static constexpr const char* kPlaceholder = "Ask about the current document\u2026";
  static constexpr const char* kSendTitle = "Send";
  static constexpr const char* kStopTitle = "Stop";
  static constexpr const char* kSendToolTip = "Send the message and the attached context chips to the assistant";
  static constexpr const char* kNoContext = "No context attached";
  static constexpr int kStreamingRenderIntervalMs = 50;

  // The key status source answers for the provider selected in the defaults, which also keep
  // "ai.agentMode". The context closure gives what the active window would send now (the empty
  // context without one); the dispatcher factory gives a fresh tool dispatcher for each agentic
  // turn. Either closure may be empty: no context, or plain turns only.
  AIChatContentViewController(std::shared_ptr<AIProvider> provider, std::shared_ptr<KeyVerificationRecording> keyRecorder,
                              std::shared_ptr<const AIKeyStatusSource> keyStatus,
                              std::shared_ptr<DefaultsStore> defaults, std::function<ChatContext()> contextProvider,
                              std::function<ToolDispatcher()> toolDispatcherFactory, QWidget* parent = nullptr);
  ~AIChatContentViewController() override;

  // Asks for the context anew and redraws the chips, the egress line and the key status; drops
  // survive when the chunks are the same.
  void refreshContext();
  // Send, or Stop while a reply streams (Stop keeps the typed text).
  void sendTapped();
  void dropChip(int index);

  ChatSession& session() { return *session_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* egressLabel() const { return egressLabel_; }
  QCheckBox* agentToggle() const { return agentToggle_; }
  QLineEdit* input() const { return input_; }
  QPushButton* sendButton() const { return sendButton_; }
  ChatTranscriptView* transcript() const { return transcript_; }
  // The chip buttons in order (dropped chips have none).
  std::vector<QPushButton*> chipButtons() const;
  // One view per turn: a ChatReplyView for the assistant, a label for the user.
  std::vector<QWidget*> turnViews() const;
  // Draws one frame of what waits (the frame timer's work); true while a later frame has
  // something to hand out.
  bool drawFrame();
  // Bytes of Markdown handed out to be parsed and laid out for the transcript so far.
  int64_t drawnMarkdownBytes() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void toggleAgent();
  void updateKeyStatus();
  void renderChips();
  // On every change of the session: what the turns gained goes to their views, a frame is drawn
  // at once when turns came or a turn ended, else at the next frame.
  void sessionChanged();
  // Hands each turn's new text to its view; turns beyond the views get new ones.
  void syncTurns();
  void scheduleFrame();
  QWidget* makeTurnView(const ChatTurn& turn);
  void giveText(QWidget* view, const std::string& text);
  void applyTheme();
  std::vector<ContextChunk> keptChunks() const;

  std::unique_ptr<ChatSession> session_;
  std::shared_ptr<const AIKeyStatusSource> keyStatus_;
  std::shared_ptr<DefaultsStore> defaults_;
  ThemeColor statusColor_;
  std::function<ChatContext()> contextProvider_;

  QLabel* statusLabel_ = nullptr;
  ChatTranscriptView* transcript_ = nullptr;
  QWidget* chipsBar_ = nullptr;
  QHBoxLayout* chipsStack_ = nullptr;
  QLabel* egressLabel_ = nullptr;
  QCheckBox* agentToggle_ = nullptr;
  QLineEdit* input_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QTimer* frameTimer_ = nullptr;

  std::vector<QWidget*> turnViews_;
  // What each turn's view was given, one reader per view.
  std::vector<ChatTranscript::TurnTextReader> turnReaders_;
  std::set<int> droppedChips_;
  std::optional<ChatContext> pending_;
  NotificationCenter::Token themeChanged_;
};

}  // namespace quarn
