#include "AI/ChatSession.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/ScriptedAIProvider.h"

using namespace quarn;
using quarn::test::ScriptedAIProvider;

namespace {

struct RecordingKeys final : KeyVerificationRecording {
  std::vector<std::string> calls;
  void recordVerified(AIProviderKind kind) override { calls.push_back("verified " + std::string(toString(kind))); }
  void recordFailed(AIProviderKind kind) override { calls.push_back("failed " + std::string(toString(kind))); }
};

struct Fixture {
  std::shared_ptr<ScriptedAIProvider> provider = std::make_shared<ScriptedAIProvider>(AIProviderKind::openai);
  std::shared_ptr<RecordingKeys> keys = std::make_shared<RecordingKeys>();
  std::unique_ptr<ChatSession> session = std::make_unique<ChatSession>(provider, keys);
  int changes = 0;

  Fixture() {
    session->onChange = [this] { ++changes; };
  }
  void send(const std::string& text, std::optional<std::string> label = std::nullopt) {
    session->send(text, {ContextChunk{"Selection", Bytes{'x'}, std::nullopt, false}}, "sys", label);
  }
  const std::vector<ChatSegment>& reply() const { return session->transcript().back().segments; }
};

ToolDispatcher noTools() { return ToolDispatcher{ToolContext::empty()}; }

}  // namespace

TEST(ChatSessionTest, APlainTurnStreamsIntoOneTextSegment) {
  Fixture f;
  f.send("Hi");
  ASSERT_EQ(f.provider->sent.size(), 1u);
  EXPECT_EQ(f.changes, 1);
  EXPECT_TRUE(f.session->isStreaming());
  const AIRequest& request = f.provider->sent[0].request;
  EXPECT_EQ(request.instruction, "Hi");
  EXPECT_TRUE(request.tools.empty());
  EXPECT_TRUE(request.history.empty());
  EXPECT_TRUE(request.appendsUserTurn);
  EXPECT_EQ(request.context.size(), 1u);
  EXPECT_EQ(request.systemPrompt, "sys");
  EXPECT_EQ(f.session->transcript(),
            (std::vector<ChatTurn>{{AIMessage::Role::user, {ChatSegment::text("Hi")}}, {AIMessage::Role::assistant, {}}}));

  f.provider->deliverToLast({AIEvent::textDelta("Hel"), AIEvent::textDelta("lo"),
                             AIEvent::toolUse("1", "search", "{}"), AIEvent::done()});
  EXPECT_EQ(f.reply(), std::vector<ChatSegment>{ChatSegment::text("Hello")});
  EXPECT_FALSE(f.session->isStreaming());
  EXPECT_EQ(f.keys->calls, (std::vector<std::string>{"verified openai", "verified openai"}));
  EXPECT_FALSE(f.provider->sent[0].handle->cancelled);

  // The second message carries the first exchange as plain text, without its context.
  f.send("And?");
  ASSERT_EQ(f.provider->sent.size(), 2u);
  EXPECT_EQ(f.provider->sent[1].request.history,
            (std::vector<AIMessage>{{AIMessage::Role::user, "Hi", {}, {}}, {AIMessage::Role::assistant, "Hello", {}, {}}}));
}

TEST(ChatSessionTest, TurnsReadAsMessagesWithTheirSegmentsOnParagraphs) {
  const ChatSegment a = ChatSegment::text("A"), b = ChatSegment::text("B"), empty = ChatSegment::text("");
  struct Case {
    std::vector<ChatSegment> segments;
    std::string plain;
    std::string emphasised;
  };
  const std::vector<Case> cases = {
      {{a, ChatSegment::toolCall("S"), b}, "A\n\n\u203a S\n\nB", "A\n\n_\u203a S_\n\nB"},
      {{ChatSegment::toolCall("S"), empty, ChatSegment::toolCall("T")}, "\u203a S\n\n\u203a T", "_\u203a S_\n\n_\u203a T_"},
      {{a, empty, b}, "AB", "AB"},
      {{ChatSegment::toolCall("S"), empty, b}, "\u203a S\n\nB", "_\u203a S_\n\nB"},
      {{a, ChatSegment::error("boom")}, "A\n\nError: boom", "A\n\n_Error: boom_"},
      {{ChatSegment::cancelled()}, "(cancelled)", "_(cancelled)_"},
      {{empty}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    const ChatTurn turn{AIMessage::Role::assistant, c.segments};
    EXPECT_EQ(ChatTranscript::turnText(turn), c.plain);
    EXPECT_EQ(ChatTranscript::turnText(turn, true), c.emphasised);
  }
  EXPECT_TRUE((ChatTurn{AIMessage::Role::assistant, {empty, empty}}).isEmpty());
  EXPECT_FALSE((ChatTurn{AIMessage::Role::assistant, {empty, ChatSegment::cancelled()}}).isEmpty());
}

// A reader that follows a growing turn gives, piece by piece, exactly the turn's text, whatever
// the order of growth: text added to the last segment, empty texts, other segments after it, and
// an empty reply turned into the cancel mark. A turn that lost a segment is no continuation.
TEST(ChatSessionTest, AReaderOfAGrowingTurnGivesItsTextPieceByPiece) {
  using Step = std::function<void(std::vector<ChatSegment>&)>;
  auto appendText = [](std::string text) -> Step {
    return [text](std::vector<ChatSegment>& segments) {
      if (!segments.empty() && segments.back().isText()) {
        std::get<ChatSegment::Text>(segments.back().payload).text.append(text);
      } else {
        segments.push_back(ChatSegment::text(text));
      }
    };
  };
  auto add = [](ChatSegment segment) -> Step {
    return [segment](std::vector<ChatSegment>& segments) { segments.push_back(segment); };
  };
  const std::vector<std::vector<Step>> growths = {
      {appendText("Hel"), appendText("lo"), add(ChatSegment::toolCall("S")), appendText(""), appendText("B"),
       appendText("ye"), add(ChatSegment::error("boom"))},
      {add(ChatSegment::toolCall("S")), appendText(""), add(ChatSegment::toolCall("T")), appendText("x")},
      {appendText(""), [](std::vector<ChatSegment>& segments) { segments = {ChatSegment::cancelled()}; }},
  };
  for (bool emphasised : {false, true}) {
    for (const std::vector<Step>& growth : growths) {
      ChatTurn turn{AIMessage::Role::assistant, {}};
      ChatTranscript::TurnTextReader reader(emphasised);
      std::string given;
      for (const Step& step : growth) {
        step(turn.segments);
        std::optional<std::string> added = reader.added(turn);
        ASSERT_TRUE(added);
        given += *added;
        EXPECT_EQ(given, ChatTranscript::turnText(turn, emphasised));
      }
    }
  }
  ChatTurn turn{AIMessage::Role::assistant, {ChatSegment::text("A"), ChatSegment::toolCall("S")}};
  ChatTranscript::TurnTextReader reader;
  ASSERT_TRUE(reader.added(turn));
  turn.segments.pop_back();
  EXPECT_EQ(reader.added(turn), std::nullopt);
}

TEST(ChatSessionTest, StopKeepsTextOrMarksTheEmptyReplyAndDropsLateEvents) {
  {
    SCOPED_TRACE("before any delta");
    Fixture f;
    f.send("Hi");
    f.session->cancel();
    EXPECT_TRUE(f.provider->sent[0].handle->cancelled);
    EXPECT_EQ(f.reply(), std::vector<ChatSegment>{ChatSegment::cancelled()});
    EXPECT_EQ(f.changes, 2);
    f.provider->deliverToLast({AIEvent::textDelta("late"), AIEvent::done()});
    EXPECT_EQ(f.reply(), std::vector<ChatSegment>{ChatSegment::cancelled()});
    EXPECT_EQ(f.session->messages().back().text, "(cancelled)");
    EXPECT_TRUE(f.keys->calls.empty());
  }
  {
    SCOPED_TRACE("after some text");
    Fixture f;
    f.send("Hi");
    f.provider->deliverToLast({AIEvent::textDelta("Part")});
    f.session->cancel();
    EXPECT_EQ(f.reply(), std::vector<ChatSegment>{ChatSegment::text("Part")});
    EXPECT_FALSE(f.session->isStreaming());
  }
  {
    SCOPED_TRACE("blank text and a send while streaming are ignored");
    Fixture f;
    f.send("");
    EXPECT_TRUE(f.session->transcript().empty());
    f.send("one");
    f.send("two");
    EXPECT_EQ(f.provider->sent.size(), 1u);
    EXPECT_EQ(f.session->transcript().size(), 2u);
  }
  {
    SCOPED_TRACE("cancelled from onChange before the request starts");
    Fixture f;
    f.session->onChange = [&] {
      if (++f.changes == 1) f.session->cancel();
    };
    f.send("Hi");
    EXPECT_TRUE(f.provider->sent.empty());
  }
  {
    SCOPED_TRACE("an event after the session is gone");
    Fixture f;
    f.send("Hi");
    const std::function<void(const AIEvent&)> sink = f.provider->sent[0].onEvent;
    f.session.reset();
    EXPECT_TRUE(f.provider->sent[0].handle->cancelled);
    sink(AIEvent::textDelta("x"));
    EXPECT_TRUE(f.keys->calls.empty());
  }
}

TEST(ChatSessionTest, ErrorsEndTheTurnAndOnlyAuthMarksTheKey) {
  struct Case {
    AIErrorKind kind;
    std::vector<std::string> keyCalls;
  };
  for (const Case& c : {Case{AIErrorKind::auth, {"verified openai", "failed openai"}},
                        Case{AIErrorKind::transport, {"verified openai"}}}) {
    Fixture f;
    f.send("Hi");
    f.provider->deliverToLast({AIEvent::textDelta("A"), AIEvent::error("Invalid key (HTTP 401)", c.kind)});
    EXPECT_EQ(f.reply(), (std::vector<ChatSegment>{ChatSegment::text("A"), ChatSegment::error("Invalid key (HTTP 401)")}));
    EXPECT_FALSE(f.session->isStreaming());
    EXPECT_EQ(f.keys->calls, c.keyCalls);
  }
}

TEST(ChatSessionTest, AgentModeOffersAllToolsWithAFreshDispatcherEachTurn) {
  Fixture f;
  f.session->agentMode = true;
  f.send("plain after all");
  EXPECT_TRUE(f.provider->sent.back().request.tools.empty());
  f.provider->deliverToLast({AIEvent::done()});

  int made = 0;
  std::vector<std::string> reads;
  f.session->toolDispatcherFactory = [&] {
    const int number = ++made;
    return ToolDispatcher{ToolContext(
        [&reads, number](const std::optional<std::string>&, int64_t, int64_t) {
          reads.push_back("dispatcher " + std::to_string(number));
          return std::string("line");
        },
        nullptr, nullptr, nullptr, nullptr, nullptr)};
  };
  for (int turn = 1; turn <= 2; ++turn) {
    f.send("look");
    EXPECT_EQ(made, turn);
    EXPECT_EQ(f.provider->sent.back().request.tools.size(), 6u);
    f.provider->deliverToLast({AIEvent::textDelta("Reading."), AIEvent::toolUse("1", "read_file_range", "{}"), AIEvent::done()});
    f.provider->deliverToLast({AIEvent::textDelta("Done."), AIEvent::done()});
    EXPECT_FALSE(f.session->isStreaming());
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"dispatcher 1", "dispatcher 2"}));
  EXPECT_EQ(f.reply(), (std::vector<ChatSegment>{ChatSegment::text("Reading."),
                                                 ChatSegment::toolCall("read lines 1\u2013200 of the active document"),
                                                 ChatSegment::text("Done.")}));

  // Without a factory the set dispatcher serves; Stop cancels the loop and its request.
  f.session->toolDispatcherFactory = nullptr;
  f.session->toolDispatcher = noTools();
  f.send("again");
  EXPECT_EQ(f.provider->sent.back().request.tools.size(), 6u);
  f.session->cancel();
  EXPECT_TRUE(f.provider->sent.back().handle->cancelled);
  EXPECT_EQ(f.reply(), std::vector<ChatSegment>{ChatSegment::cancelled()});
}

TEST(ChatSessionTest, ADocumentSwitchIsNotedInTheSystemPrompt) {
  const std::string note = ChatSession::kDocumentSwitchNote;
  EXPECT_EQ(note,
            "The user has switched to a different active document. Earlier turns referred to a different document "
            "and may no longer be relevant \u2014 answer about the current document (shown in Context) unless the "
            "user explicitly refers back.");
  struct Step {
    std::optional<std::string> label;
    std::optional<std::string> system;
    std::optional<std::string> expected;
  };
  const std::vector<Step> steps = {
      {"/a.txt", "sys", "sys"},                 // no history yet
      {std::nullopt, "sys", "sys"},             // no label: neither noted nor forgotten
      {"/a.txt", "sys", "sys"},
      {"/b.txt", "sys", "sys\n\n" + note},
      {"/a.txt", std::nullopt, note},
  };
  ScriptedAIProvider provider;
  ChatSession session(std::shared_ptr<AIProvider>(&provider, [](AIProvider*) {}), nullptr);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label.value_or("none"));
    session.send("q", {}, step.system, step.label);
    EXPECT_EQ(provider.sent.back().request.systemPrompt, step.expected);
    provider.deliverToLast({AIEvent::done()});
  }
}
