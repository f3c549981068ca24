#include "AI/LineStreamingSession.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "AI/AnthropicProvider.h"
#include "support/AIStreamSupport.h"

using namespace quarn;
using quarn::test::EventLog;
using quarn::test::LocalHTTPServer;
using quarn::test::streamedReply;
using namespace std::chrono_literals;

namespace {

// A reply as the Anthropic service streams it: text in two blocks around a tool call whose
// arguments come in two fragments, a character of four bytes and one of two, the end.
const std::string kRecordedReply =
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"role\":\"assistant\",\"content\":[]}}\n"
    "\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n"
    "\n"
    ": a comment line\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Caf\u00e9 \U0001F600\"}}\n"
    "\n"
    "data: {\"type\":\"content_block_stop\",\"index\":0}\n"
    "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_1\","
    "\"name\":\"search\",\"input\":{}}}\n"
    "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":"
    "\"{\\\"query\\\":\"}}\n"
    "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":"
    "\"\\\"needle\\\"}\"}}\n"
    "data: {\"type\":\"content_block_stop\",\"index\":1}\n"
    "data:{\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"text_delta\",\"text\":\"done.\"}}\r\n"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"}}\n"
    "data: {\"type\":\"message_stop\"}\n";

const std::vector<AIEvent> kRecordedEvents = {
    AIEvent::textDelta("Caf\u00e9 \U0001F600"), AIEvent::toolUse("toolu_1", "search", "{\"query\":\"needle\"}"),
    AIEvent::textDelta("done."), AIEvent::done()};

ReplyLineParser anthropicParser() {
  auto parser = std::make_shared<AnthropicStreamParser>();
  return [parser](std::string_view line, std::vector<AIEvent>& out) { parser->parse(line, out); };
}

// Every line as one text event.
void echoLines(std::string_view line, std::vector<AIEvent>& out) { out.push_back(AIEvent::textDelta(std::string(line))); }

StreamRequest postTo(const LocalHTTPServer& server, const std::string& path = "/stream") {
  StreamRequest request;
  request.url = server.url(path);
  request.body = "{}";
  request.protocols = "http";
  return request;
}

EventLog run(const StreamRequest& request, ReplyLineParser parse, LineStreamingSession::Options options = {}) {
  EventLog log;
  auto session = LineStreamingSession::make(log.sink(), std::move(parse), std::move(options));
  session->start(request);
  EXPECT_TRUE(log.waitForEnd()) << "no terminal event";
  EXPECT_EQ(log.terminalCount(), 1u);
  return log;
}

// A port of 127.0.0.1 nothing listens on.
uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

TEST(LineStreamingSessionTest, ARecordedReplySplitAtEveryByteGivesTheEventsOfTheWhole) {
  std::vector<AIEvent> whole;
  ReplyLineReader once(anthropicParser());
  ASSERT_TRUE(once.feed(kRecordedReply, whole));
  once.finish(whole);
  ASSERT_EQ(whole, kRecordedEvents);

  for (size_t cut = 0; cut <= kRecordedReply.size(); ++cut) {
    std::vector<AIEvent> split;
    ReplyLineReader reader(anthropicParser());
    ASSERT_TRUE(reader.feed(std::string_view(kRecordedReply).substr(0, cut), split));
    ASSERT_TRUE(reader.feed(std::string_view(kRecordedReply).substr(cut), split));
    reader.finish(split);
    ASSERT_EQ(split, whole) << "split at byte " << cut;
  }
  // One byte at a time.
  std::vector<AIEvent> bytewise;
  ReplyLineReader reader(anthropicParser());
  for (char byte : kRecordedReply) ASSERT_TRUE(reader.feed(std::string_view(&byte, 1), bytewise));
  reader.finish(bytewise);
  EXPECT_EQ(bytewise, whole);
}

TEST(LineStreamingSessionTest, LinesAreCutAtLineFeedsOnlyRepairedAndBoundedInLength) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"a carriage return stays, an empty line is a line", {"a\r\n\nb"}, {"a\r", "", "b"}, true},
      {"a last line without a line feed", {"one\ntwo"}, {"one", "two"}, true},
      {"ill-formed UTF-8 split across pieces", {"x\xC3", "\xA9\xFF", "y\n"}, {"x\u00e9\uFFFDy"}, true},
      {"a line of exactly the limit", {std::string(8, 'a') + "\n"}, {std::string(8, 'a')}, true},
      {"a line over the limit in one piece", {"ok\n" + std::string(9, 'a') + "\nlater\n"}, {"ok"}, false},
      {"a line over the limit across pieces", {"aaaaa", "aaaa", "a\nlater\n"}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<AIEvent> events;
    ReplyLineReader reader(echoLines, 8);
    bool readable = true;
    for (const std::string& piece : c.pieces) readable = reader.feed(piece, events) && readable;
    if (readable) reader.finish(events);
    std::vector<AIEvent> expected;
    for (const std::string& line : c.lines) expected.push_back(AIEvent::textDelta(line));
    EXPECT_EQ(readable, c.readable) << c.name;
    EXPECT_EQ(events, expected) << c.name;
  }
}

TEST(LineStreamingSessionTest, FailuresBecomeOneErrorInWordsOfTheRightKind) {
  LocalHTTPServer server;
  const std::string hugeError = "{\"error\":\"" + std::string(LineStreamingSession::kMaxErrorBodyBytes, 'e') + "\"}";
  struct Case {
    const char* name;
    LocalHTTPServer::Response response;
    AIEvent expected;
  };
  const std::vector<Case> cases = {
      {"an error object with a message", LocalHTTPServer::Response::text(429, "{\"error\":{\"message\":\"M\"}}"),
       AIEvent::error("M (HTTP 429)", AIErrorKind::transport)},
      {"an error string", LocalHTTPServer::Response::text(404, "{\"error\":\"No such model\"}"),
       AIEvent::error("No such model (HTTP 404)", AIErrorKind::transport)},
      {"plain text refused", LocalHTTPServer::Response::text(401, "Unauthorized"),
       AIEvent::error("Request failed (HTTP 401).", AIErrorKind::auth)},
      {"forbidden", LocalHTTPServer::Response::text(403, "{\"error\":{\"type\":\"x\"}}"),
       AIEvent::error("Request failed (HTTP 403).", AIErrorKind::auth)},
      {"an error body past 1 MiB is cut, so it no longer reads", LocalHTTPServer::Response::text(500, hugeError),
       AIEvent::error("Request failed (HTTP 500).", AIErrorKind::transport)},
      {"a redirect is not followed", LocalHTTPServer::Response::redirect(302, "/elsewhere"),
       AIEvent::error("Request failed (HTTP 302).", AIErrorKind::transport)},
  };
  server.route("/elsewhere", streamedReply({"data: followed\n"}));
  for (const Case& c : cases) {
    server.route("/stream", c.response);
    const size_t before = server.requests().size();
    EventLog log = run(postTo(server), echoLines);
    EXPECT_EQ(log.events, std::vector<AIEvent>{c.expected}) << c.name;
    EXPECT_EQ(server.requests().size(), before + 1) << c.name << ": one request and no other";
  }
}

TEST(LineStreamingSessionTest, TheFirstEndWinsAndABodyWithoutItsMarkerStillEnds) {
  LocalHTTPServer server;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<AIEvent> expected;
  };
  const auto text = [](const char* t) {
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"" + std::string(t) + "\"}}\n";
  };
  const std::vector<Case> cases = {
      {"lines after [DONE] are not delivered", {text("a"), "data: [DONE]\n", text("b"), "data: {\"type\":\"message_stop\"}\n"},
       {AIEvent::textDelta("a"), AIEvent::done()}},
      {"no end marker", {text("a"), text("b")}, {AIEvent::textDelta("a"), AIEvent::textDelta("b"), AIEvent::done()}},
      {"a last line without a line feed is read before the end",
       {text("a"), "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"tail\"}}"},
       {AIEvent::textDelta("a"), AIEvent::textDelta("tail"), AIEvent::done()}},
      {"[DONE] ending in a carriage return ends nothing", {"data: [DONE]\r\n", text("after")},
       {AIEvent::textDelta("after"), AIEvent::done()}},
      {"an error inside the stream", {text("a"), "data: {\"type\":\"error\",\"error\":{\"message\":\"Overloaded\"}}\n", text("b")},
       {AIEvent::textDelta("a"), AIEvent::error("Overloaded", AIErrorKind::transport)}},
      {"lines that do not parse give nothing", {"data: {\"type\":\n", "data: [1,2]\n", "event: ping\n", text("a")},
       {AIEvent::textDelta("a"), AIEvent::done()}},
  };
  for (const Case& c : cases) {
    server.route("/stream", streamedReply(c.pieces, 10ms));
    EXPECT_EQ(run(postTo(server), anthropicParser()).events, c.expected) << c.name;
  }
}

TEST(LineStreamingSessionTest, NetworkFailuresAreTransportErrorsWithTheLibrarysText) {
  LocalHTTPServer server;
  LocalHTTPServer::Response cut = streamedReply({"data: one\n", "data: two\n", "data: three\n"}, 20ms);
  cut.chunked = false;
  cut.closeAfterBytes = 14;
  server.route("/cut", cut);
  server.route("/silent", streamedReply({"data: late\n"}, 4000ms));

  struct Case {
    const char* name;
    StreamRequest request;
    std::vector<AIEvent> before;
    const char* textContains;
  };
  StreamRequest refused = postTo(server);
  refused.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/stream";
  StreamRequest wrongScheme = postTo(server);
  wrongScheme.protocols = "https";
  const std::vector<Case> cases = {
      {"a refused connection", refused, {}, "127.0.0.1"},
      {"closed mid-stream", postTo(server, "/cut"), {AIEvent::textDelta("data: one")}, "remaining"},
      {"silence past the limit", postTo(server, "/silent"), {}, "too slow"},
      {"a scheme the request does not allow", wrongScheme, {}, "http"},
  };
  LineStreamingSession::Options options;
  options.inactivityLimit = 1s;
  for (const Case& c : cases) {
    EventLog log = run(c.request, echoLines, options);
    ASSERT_FALSE(log.events.empty()) << c.name;
    std::vector<AIEvent> before(log.events.begin(), log.events.end() - 1);
    EXPECT_EQ(before, c.before) << c.name;
    const auto* error = std::get_if<AIEvent::Error>(&log.last()->payload);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->kind, AIErrorKind::transport) << c.name;
    EXPECT_NE(error->message.find(c.textContains), std::string::npos) << c.name << ": " << error->message;
  }
}

TEST(LineStreamingSessionTest, NothingIsDeliveredAfterCancel) {
  LocalHTTPServer server;
  server.route("/stream", streamedReply({"data: first\n", "data: second\n"}, 300ms));
  {
    // Before the first byte.
    EventLog log;
    auto session = LineStreamingSession::make(log.sink(), echoLines);
    session->start(postTo(server));
    ASSERT_TRUE(server.waitForRequests(1));
    session->cancel();
    MainQueue::runUntil([] { return false; }, 1500ms);
    EXPECT_TRUE(log.events.empty());
  }
  {
    // Between two lines.
    EventLog log;
    auto session = LineStreamingSession::make(log.sink(), echoLines);
    session->start(postTo(server));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !log.events.empty(); }, 10s));
    session->cancel();
    MainQueue::runUntil([] { return false; }, 1000ms);
    EXPECT_EQ(log.events, std::vector<AIEvent>{AIEvent::textDelta("data: first")});
  }
  {
    // A request refused while it was made (no key), before it started.
    EventLog log;
    auto session = LineStreamingSession::make(log.sink(), echoLines);
    session->start([]() -> std::variant<StreamRequest, std::string> { return std::string("No key"); });
    session->cancel();
    MainQueue::runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(log.events.empty());
  }
}

TEST(LineStreamingSessionTest, KeysTravelOnlyOverHttpsOrToThisComputer) {
  struct Case {
    const char* url;
    bool keyMayGo;
    const char* protocolsWithKey;
  };
  for (const Case& c : std::vector<Case>{
           {"https://api.example.com/v1/messages", true, "https"},
           {"HTTPS://api.example.com/v1", true, "https"},
           {"http://127.0.0.1:11434/api/chat", true, "http"},
           {"http://127.3.4.5/x", true, "http"},
           {"http://localhost:8080/v1", true, "http"},
           {"http://LocalHost/v1", true, "http"},
           {"http://[::1]:8080/v1", true, "http"},
           {"http://api.example.com/v1", false, "https"},
           {"http://128.0.0.1/v1", false, "https"},
           {"http://localhost.example.com/v1", false, "https"},
           {"http://[::2]/v1", false, "https"},
           {"ftp://127.0.0.1/v1", false, "https"},
           {"not a url", false, "https"},
       }) {
    EXPECT_EQ(AIEndpoint::maySendKeyTo(c.url), c.keyMayGo) << c.url;
    if (c.keyMayGo) {
      EXPECT_EQ(AIEndpoint::protocols(c.url, true), c.protocolsWithKey) << c.url;
    }
    EXPECT_EQ(AIEndpoint::protocols(c.url, false), "http,https") << c.url;
  }
  EXPECT_EQ(AIEndpoint::insecureKeyMessage(AIProviderKind::openai),
            "The API key is only sent over https (plain http only to this computer): check ai.openai.endpoint.");
}
