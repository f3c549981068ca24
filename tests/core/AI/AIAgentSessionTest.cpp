/*
 * Runs single agent turns against a scripted provider and compares the events the sink receives,
 * the requests sent and the history the session keeps. A Turn holds the provider, the tools and
 * the event log. Its start builds the session and answers each request with the script's reply for
 * that index, either inside send or afterwards. Tool calls in a reply reach CountingTools, whose
 * counter tells calls that ran from calls that were only requested. The tests cover the limits,
 * what follow-up requests carry, and turns ended by cancellation or an error.
 */
#include "AI/AIAgentSession.h"

#include <gtest/gtest.h>

#include "AI/ProviderMessages.h"
#include "support/ScriptedAIProvider.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::ScriptedAIProvider;

namespace {

// A dispatcher whose read_file_range answers `resultBytes` bytes and counts its calls.
struct CountingTools {
  int calls = 0;
  // Ten bytes keep a result far below the egress budget; the budget case raises this to 30,000
  // before the turn starts.
  size_t resultBytes = 10;

  // The reader captures this object by address, so it must stay in place and outlive every
  // dispatcher made here.
  ToolDispatcher dispatcher() {
    return ToolDispatcher{ToolContext(
        [this](const std::optional<std::string>&, int64_t, int64_t) {
          ++calls;
          return std::string(resultBytes, 'r');
        },
        nullptr, nullptr, nullptr, nullptr, nullptr)};
  }
};

AIEvent readCall(int i) {
  return AIEvent::toolUse("c" + std::to_string(i), "read_file_range", "{\"start_line\":" + std::to_string(i) + "}");
}

// One complete reply: for 2 it is the text "looking", calls c1 and c2, then done. The leading text
// also makes the first tool summary the second event of a turn, which the cancelling sink counts
// on.
std::vector<AIEvent> callsThenDone(int count) {
  std::vector<AIEvent> events = {AIEvent::textDelta("looking")};
  for (int i = 1; i <= count; ++i) events.push_back(readCall(i));
  events.push_back(AIEvent::done());
  return events;
}

// The two earlier messages in the history are the 2u in the size checks below.
AIRequest firstRequest() {
  AIRequest request;
  request.instruction = "What is here?";
  request.context = {ContextChunk{"Selection", quarn::test::toBytes("abc"), ByteRange{0, 3}, false}};
  request.history = {AIMessage{AIMessage::Role::user, "earlier", {}, {}},
                     AIMessage{AIMessage::Role::assistant, "reply", {}, {}}};
  request.systemPrompt = "sys";
  request.tools.assign(kAllAITools.begin(), kAllAITools.end());
  request.appendsUserTurn = true;
  return request;
}

// Flattens an event to one prefixed string so that whole logs can be compared. A payload that is
// none of the three tested alternatives reads as "done".
std::string describe(const AIAgentEvent& event) {
  if (const auto* delta = std::get_if<AIAgentEvent::TextDelta>(&event.payload)) return "text:" + delta->text;
  if (const auto* call = std::get_if<AIAgentEvent::ToolCall>(&event.payload)) return "tool:" + call->summary;
  if (const auto* error = std::get_if<AIAgentEvent::Error>(&event.payload)) return "error:" + error->message;
  return "done";
}

// One turn driven by a script of replies, answered inside send or afterwards, one request at a
// time, as a service on the network would.
struct Turn {
  // Members are destroyed in reverse order, so the session is let go before the provider, tools
  // and log that it was given by address.
  ScriptedAIProvider provider;
  CountingTools tools;
  std::vector<std::string> events;
  std::shared_ptr<AIAgentSession> session;

  void start(const std::function<std::vector<AIEvent>(size_t)>& script, bool inside,
             AIAgentSession::Limits limits = {}) {
    if (inside) provider.answerInline = [script](const AIRequest&, size_t index) { return script(index); };
    // The deleter does nothing because the provider is a member of this struct, not a heap object
    // the session could own.
    session = AIAgentSession::make(std::shared_ptr<AIProvider>(&provider, [](AIProvider*) {}), firstRequest(),
                                   tools.dispatcher(), limits,
                                   [this](const AIAgentEvent& event) { events.push_back(describe(event)); });
    session->start();
    // The size is read again on every pass, since delivering a reply may make the session send its
    // next request. A script that calls a tool every time therefore ends only through the
    // session's own step limit.
    for (size_t answered = 0; !inside && answered < provider.sent.size(); ++answered) {
      provider.deliver(answered, script(answered));
    }
  }
  size_t count(const std::string& prefix) const {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }
};

const std::string kNotePrefix = "text:\n\n_(reached the ";

}  // namespace

TEST(AIAgentSessionTest, LimitsStopTheTurnWithTheirNoteWhetherRepliesComeInsideSendOrLater) {
  // Expected totals for a whole turn; an empty note means that no limit may be reported.
  struct Case {
    const char* name;
    std::function<std::vector<AIEvent>(size_t)> script;
    size_t resultBytes;
    size_t requests;
    size_t toolEvents;
    std::string note;
  };
  // With 17 calls, 16 run and the seventeenth stops the turn, so no second request goes out;
  // exactly 16 is still allowed and gets its follow-up. Eight results of 30,000 bytes make
  // 240,000, under the budget, and the ninth makes 270,000.
  const std::vector<Case> cases = {
      {"answer without tools", [](size_t) { return std::vector<AIEvent>{AIEvent::textDelta("a"), AIEvent::textDelta("b"), AIEvent::done()}; },
       10, 1, 0, ""},
      {"17 calls in a round", [](size_t) { return callsThenDone(17); }, 10, 1, 16, "tool-call/data egress"},
      {"16 calls then an answer", [](size_t i) { return i == 0 ? callsThenDone(16) : std::vector<AIEvent>{AIEvent::done()}; },
       10, 2, 16, ""},
      // Nine results of 30,000 bytes cross 262,144: the ninth completes, the tenth never runs.
      {"egress budget", [](size_t) { return callsThenDone(10); }, 30000, 1, 9, "data egress"},
      {"a tool every time", [](size_t) { return callsThenDone(1); }, 10, 8, 8, "8-tool-step"},
  };
  for (const Case& c : cases) {
    for (bool inside : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inside ? ", inside send" : ", later"));
      Turn run;
      run.tools.resultBytes = c.resultBytes;
      run.start(c.script, inside);
      EXPECT_EQ(run.provider.sent.size(), c.requests);
      EXPECT_EQ(run.count("tool:"), c.toolEvents);
      // Ties the two counts together: every call announced to the sink was also carried out, and
      // none ran unannounced.
      EXPECT_EQ(run.tools.calls, static_cast<int>(c.toolEvents));
      ASSERT_FALSE(run.events.empty());
      EXPECT_EQ(run.events.back(), "done");
      EXPECT_EQ(run.count("done"), 1u);
      if (c.note.empty()) {
        EXPECT_EQ(run.count(kNotePrefix), 0u);
      } else {
        // Without two events the index below would wrap around, as size() is unsigned. The note
        // must come directly before the closing "done".
        ASSERT_GE(run.events.size(), 2u);
        EXPECT_EQ(run.events[run.events.size() - 2], "text:\n\n_(reached the " + c.note + " limit \u2014 stopping)_");
      }
      // A reply that came inside send closed its iteration: its handle is let go at once.
      for (const ScriptedAIProvider::Sent& sent : run.provider.sent) EXPECT_EQ(sent.handle->cancelled, inside);
    }
  }
}

TEST(AIAgentSessionTest, TheEighthRoundIsRecordedButNeverSent) {
  Turn run;
  run.start([](size_t) { return callsThenDone(1); }, false);
  ASSERT_EQ(run.provider.sent.size(), 8u);
  // First user message, then an assistant message and the results per round.
  const std::vector<AIMessage>& history = run.session->request().history;
  EXPECT_EQ(history.size(), 2u + 1u + 2u * 8u);
  // The eighth request left after seven finished rounds, so it carries 3 + 14 = 17 messages, while
  // the session ends with 3 + 16 = 19.
  EXPECT_EQ(run.provider.sent.back().request.history.size(), 2u + 1u + 2u * 7u);
  EXPECT_EQ(history.back().toolResults.size(), 1u);
}

TEST(AIAgentSessionTest, TheSecondRequestCarriesTheConversationAsHistoryOnly) {
  Turn run;
  run.start([](size_t i) {
    if (i > 0) return std::vector<AIEvent>{AIEvent::textDelta("Line 1 says abc."), AIEvent::done()};
    return std::vector<AIEvent>{AIEvent::textDelta("Let me look."), readCall(1),
                                AIEvent::toolUse("c2", "search", "{\"query\":\"\"}"), AIEvent::done()};
  }, false);
  ASSERT_EQ(run.provider.sent.size(), 2u);
  const AIRequest& second = run.provider.sent[1].request;
  // The question and its context have moved into the history as a user message; sending them here
  // too would ask twice.
  EXPECT_TRUE(second.instruction.empty());
  EXPECT_TRUE(second.context.empty());
  EXPECT_FALSE(second.appendsUserTurn);
  EXPECT_EQ(second.systemPrompt, "sys");
  EXPECT_EQ(second.tools.size(), 6u);
  const AIRequest first = firstRequest();
  // Both results travel in one user message, in the order of the calls. The search without a query
  // is answered as well, with its error flag set, so no call id is left without a result.
  const std::vector<AIMessage> expected = {
      first.history[0],
      first.history[1],
      AIMessage{AIMessage::Role::user, ProviderMessages::userContent(first), {}, {}},
      AIMessage{AIMessage::Role::assistant, "Let me look.",
                {ToolCall{"c1", "read_file_range", "{\"start_line\":1}"}, ToolCall{"c2", "search", "{\"query\":\"\"}"}},
                {}},
      AIMessage{AIMessage::Role::user, "", {}, {ToolResultMsg{"c1", std::string(10, 'r'), false},
                                                ToolResultMsg{"c2", "Missing 'query'.", true}}},
  };
  EXPECT_EQ(second.history, expected);
  EXPECT_EQ(run.events, (std::vector<std::string>{"text:Let me look.", "tool:read lines 1\u2013200 of the active document",
                                                  "tool:search (no query)", "text:Line 1 says abc.", "done"}));
}

TEST(AIAgentSessionTest, CancelAndErrorsEndTheTurnWithoutMoreEvents) {
  {
    SCOPED_TRACE("cancel while a request streams");
    Turn run;
    // An empty reply has no done event, which leaves the request open for the deliveries below.
    run.start([](size_t) { return std::vector<AIEvent>{}; }, false);
    run.provider.deliver(0, {AIEvent::textDelta("par")});
    run.session->cancel();
    EXPECT_TRUE(run.provider.sent[0].handle->cancelled);
    // These come after the cancel: neither the text nor the call may reach the log, and done must
    // not start another request.
    run.provider.deliver(0, {AIEvent::textDelta("tial"), readCall(1), AIEvent::done()});
    EXPECT_EQ(run.events, std::vector<std::string>{"text:par"});
    EXPECT_EQ(run.provider.sent.size(), 1u);
  }
  {
    SCOPED_TRACE("cancel from the sink while tool calls run");
    Turn run;
    // The sink is built before make returns, so it goes through the member's address and reads the
    // session only when an event fires.
    std::shared_ptr<AIAgentSession>* session = &run.session;
    int seen = 0;
    run.session = AIAgentSession::make(std::shared_ptr<AIProvider>(&run.provider, [](AIProvider*) {}), firstRequest(),
                                       run.tools.dispatcher(), {}, [&](const AIAgentEvent& event) {
                                         run.events.push_back(describe(event));
                                         // Event 1 is the text and event 2 the summary of c1, so
                                         // the cancel lands among the calls: c1 counts as run, c2
                                         // and c3 do not.
                                         if (++seen == 2) (*session)->cancel();
                                       });
    run.session->start();
    run.provider.deliver(0, callsThenDone(3));
    EXPECT_EQ(run.tools.calls, 1);
    EXPECT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.provider.sent.size(), 1u);
  }
  {
    SCOPED_TRACE("an error after deltas");
    Turn run;
    run.start([](size_t) {
      // The call precedes the error yet never runs, as calls wait for their reply to finish. The
      // error is the last event, and the done behind it adds nothing.
      return std::vector<AIEvent>{AIEvent::textDelta("a"), AIEvent::textDelta("b"), readCall(1),
                                  AIEvent::error("Overloaded (HTTP 529)", AIErrorKind::transport), AIEvent::done()};
    }, false);
    EXPECT_EQ(run.events, (std::vector<std::string>{"text:a", "text:b", "error:Overloaded (HTTP 529)"}));
    EXPECT_EQ(run.tools.calls, 0);
    EXPECT_TRUE(run.provider.sent[0].handle->cancelled);
    EXPECT_EQ(run.provider.sent.size(), 1u);
  }
  {
    SCOPED_TRACE("events of a closed iteration");
    Turn run;
    run.start([](size_t i) { return i == 0 ? callsThenDone(1) : std::vector<AIEvent>{}; }, false);
    ASSERT_EQ(run.provider.sent.size(), 2u);
    // The first request is already closed while the second is open, so its late events must not
    // leak into the running iteration.
    run.provider.deliver(0, {AIEvent::textDelta("late"), readCall(9), AIEvent::done()});
    // Starting again must not send a third request.
    run.session->start();
    EXPECT_EQ(run.count("text:late"), 0u);
    EXPECT_EQ(run.provider.sent.size(), 2u);
    // The open iteration still works after both disturbances.
    run.provider.deliver(1, {AIEvent::textDelta("now"), AIEvent::done()});
    EXPECT_EQ(run.events.back(), "done");
    EXPECT_EQ(run.count("text:now"), 1u);
  }
}
