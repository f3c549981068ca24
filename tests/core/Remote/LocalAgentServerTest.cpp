/*
 * Exercises the agent server in two settings: on a thread of the test with pipes at both ends, and
 * as a child process running the built program. Framed requests go in and answers are matched by
 * id, since requests run concurrently and may finish in any order. A test that needs a handle
 * therefore waits for the open's answer first; the first file opened gets handle 1. Closing the
 * input is the signal to stop: the server finishes what it has accepted, its output closes, and
 * the loops reading answers end.
 */
#include "Remote/LocalAgentServer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "Encoding/Base64.h"
#include "TestProgramPaths.h"
#include "support/AgentPeer.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

// A server on a thread of the test, with pipes for its input and output.
struct InProcessServer {
  // The output is closed as soon as run() returns, which is what ends a test's loop over the
  // answers; without it the last read would wait forever.
  explicit InProcessServer(std::shared_ptr<AgentCore> core, int64_t maxBodyBytes = Frame::kMaxBodyBytes)
      : server(in.read, out.write, std::move(core), maxBodyBytes), thread([this] {
          server.run();
          out.closeWrite();
        }) {}
  // Also covers a test that returns early. Closing the input makes run() return, and destroying a
  // thread that was never joined would end the whole process. After finish() the thread is no
  // longer joinable.
  ~InProcessServer() {
    in.closeWrite();
    if (thread.joinable()) thread.join();
  }
  // A failed assertion here returns from send() alone, so the calling test goes on with its next
  // line.
  void send(int64_t id, const AgentRequest& request) { ASSERT_TRUE(writeAllTo(in.write, requestFrame(id, request))); }
  // Returns once all accepted requests are answered. Without a reader running beside it, the
  // unread answers must fit in the pipe, or the server would block while writing and never be
  // joined.
  void finish() {
    in.closeWrite();
    thread.join();
  }
  // The order of these members matters: they are constructed from top to bottom, so the pipes
  // exist before the server takes their ends, and the server before the thread runs it.
  TestPipe in, out;
  LocalAgentServer server;
  std::thread thread;
};

std::string errorsOf(LocalAgentChild& agent) { return drain(agent.errors()); }

}  // namespace

TEST(LocalAgentServerTest, AnswersCarryTheirRequestsIDs) {
  TempDir dir;
  writeFile(dir / "f", "hello\nworld\n");
  InProcessServer server(std::make_shared<AgentCore>());
  // The open is answered before the rest is sent; the rest run concurrently, in any order, and each
  // answer is still fixed and belongs to its own request.
  server.send(41, AgentRequest::open((dir / "f").string()));
  ASSERT_TRUE(readResponsesUntilEnd(server.out.read, 41).back().response.as<AgentResponse::Opened>());
  // "hello" and its newline take bytes 0 to 5, so five bytes from offset 6 are "world". The answer
  // also carries the size of the whole file, 12.
  server.send(42, AgentRequest::readRange(1, 6, 5));
  server.send(43, AgentRequest::stat((dir / "f").string()));
  server.send(44, AgentRequest::ping(2));
  // No file was opened as 9. The failure is an answer under its own id and leaves the other
  // requests alone.
  server.send(45, AgentRequest::readRange(9, 0, 1));
  server.send(46, AgentRequest::list(dir.path().string()));
  server.finish();
  std::map<int64_t, AgentResponse> answers;
  while (auto body = readFrameBody(server.out.read)) {
    auto envelope = AgentJSON::decodeResponseEnvelope(*body);
    // A second answer under the same id makes emplace report false, so duplicates are caught as
    // well as wrong contents.
    EXPECT_TRUE(answers.emplace(envelope.id, envelope.response).second) << envelope.id;
  }
  EXPECT_EQ(answers, (std::map<int64_t, AgentResponse>{
                         {42, AgentResponse::bytes(Base64::encode(toBytes("world")),
                                                   AgentCore::identityText((dir / "f").string()), 12)},
                         {43, AgentResponse::pathKind(false, 12)},
                         {44, AgentResponse::pong(2)},
                         {45, AgentResponse::error("bad handle")},
                         {46, AgentResponse::listing({{"f", false}})}}));
}

// Standard input may come in non-blocking mode from whoever started the agent: a read that finds
// nothing yet is not the end of the input.
TEST(LocalAgentServerTest, ANonBlockingInputWithNothingYetIsWaitedFor) {
  TestPipe in, out;
  // The existing flags are read first, so that only the non-blocking one is added. This is done
  // before the server starts reading.
  ASSERT_EQ(::fcntl(in.read, F_SETFL, ::fcntl(in.read, F_GETFL) | O_NONBLOCK), 0);
  LocalAgentServer server(in.read, out.write, std::make_shared<AgentCore>());
  std::thread serving([&] {
    server.run();
    out.closeWrite();
  });
  // A failed ASSERT leaves the test at once. This guard is declared after the thread and so
  // destroyed before it, which closes the input and joins while the thread object still exists.
  struct Finish {
    TestPipe& in;
    std::thread& serving;
    ~Finish() {
      in.closeWrite();
      if (serving.joinable()) serving.join();
    }
  } finish{in, serving};
  // Each ping waits for the previous answer, so the pipe is empty between them and the server
  // keeps meeting reads that find nothing.
  for (int64_t id = 1; id <= 3; ++id) {
    ASSERT_TRUE(writeAllTo(in.write, requestFrame(id, AgentRequest::ping(2))));
    auto answer = readFrameBody(out.read);
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ(AgentJSON::decodeResponseEnvelope(*answer), (ResponseEnvelope{id, AgentResponse::pong(2)}));
  }
  in.closeWrite();
  serving.join();
  EXPECT_EQ(drain(out.read), "");
}

// A search whose every chunk waits until the read sent after it has been answered: with requests
// served one after the other it could never finish in this order.
TEST(LocalAgentServerTest, LongSearchDoesNotHoldUpAReadSentAfterIt) {
  TempDir dir;
  writeFile(dir / "f", std::string(64, 'a'));
  std::promise<void> readAnswered;
  std::shared_future<void> released = readAnswered.get_future().share();
  AgentCore::Options options;
  options.searchChunk = 8;
  // The wait has a limit, so a server that works in sequence would give the wrong order below
  // instead of hanging. A shared future is used because one promise must release the wait in every
  // chunk.
  options.didReadScanChunk = [released] { released.wait_for(30s); };
  auto core = std::make_shared<AgentCore>(options);
  InProcessServer server(core);
  server.send(1, AgentRequest::open((dir / "f").string()));
  ASSERT_TRUE(readResponsesUntilEnd(server.out.read, 1).back().response.as<AgentResponse::Opened>());
  server.send(2, AgentRequest::search(1, "aa", 0, 64, true, false));
  server.send(3, AgentRequest::readRange(1, 0, 4));
  std::vector<int64_t> order;
  int matches = 0;
  while (auto body = readFrameBody(server.out.read)) {
    auto envelope = AgentJSON::decodeResponseEnvelope(*body);
    if (envelope.response.as<AgentResponse::Match>()) {
      ++matches;
      continue;
    }
    order.push_back(envelope.id);
    if (envelope.id == 3) {
      EXPECT_EQ(envelope.response, AgentResponse::bytes("YWFhYQ==", AgentCore::identityText((dir / "f").string()), 64));
      // Sent after the read's answer has arrived, this releases the chunks. A promise can be set
      // once only, which holds because request 3 has a single answer.
      readAnswered.set_value();
    }
    // The input is still open, so the output does not end by itself and the loop has to stop at
    // the search's last answer.
    if (envelope.id == 2) break;
  }
  EXPECT_EQ(order, (std::vector<int64_t>{3, 2}));
  // Matches may overlap: in 64 letters "aa" starts at 0 to 62, which makes 63. Those crossing from
  // one 8-byte chunk to the next, such as the one at 7, count too.
  EXPECT_EQ(matches, 63);
}

// Two streams and a read at once, answered through the one writer while the client reads slowly at
// first: every frame arrives whole, each stream's frames in the order they were made.
TEST(LocalAgentServerTest, StreamsArriveWholeAndInOrder) {
  TempDir dir;
  std::string content;
  // Three mebibytes give far more answers than a pipe holds, so the writer really has to wait for
  // the slow reader.
  for (int i = 0; content.size() < 3 * 1'048'576; ++i) content += "line " + std::to_string(i) + " of the log\n";
  writeFile(dir / "f", content);
  AgentCore::Options options;
  options.indexChunk = 65'536;
  options.searchChunk = 65'536;
  InProcessServer server(std::make_shared<AgentCore>(options));
  server.send(1, AgentRequest::open((dir / "f").string()));
  ASSERT_TRUE(readResponsesUntilEnd(server.out.read, 1).back().response.as<AgentResponse::Opened>());
  // Packed, as the client asks: each chunk's steps start again from its first start.
  server.send(2, AgentRequest::indexLines(1, LineStartForm::packed));
  server.send(3, AgentRequest::search(1, "of", 0, INT64_MAX, true, true));
  server.send(4, AgentRequest::readRange(1, 5, 6));
  std::vector<int64_t> starts, matches;
  int progressFrames = 0;
  bool indexDone = false, searchDone = false;
  std::optional<AgentResponse> bytes;
  for (int frames = 0; !(indexDone && searchDone && bytes);) {
    // The first 199 frames are read with a pause, to let both streams pile up behind the writer;
    // after that the test reads at full speed.
    if (++frames < 200) std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto body = readFrameBody(server.out.read);
    ASSERT_TRUE(body);
    auto envelope = AgentJSON::decodeResponseEnvelope(*body);
    if (envelope.id == 2) {
      // Once a progress answer says done, another one under that id is an error, even if it were
      // empty.
      ASSERT_FALSE(indexDone) << "nothing after the last progress";
      auto* progress = envelope.response.as<AgentResponse::IndexProgress>();
      ASSERT_TRUE(progress);
      EXPECT_EQ(progress->form, LineStartForm::packed);
      starts.insert(starts.end(), progress->lineStarts.begin(), progress->lineStarts.end());
      indexDone = progress->done;
      ++progressFrames;
    } else if (envelope.id == 3) {
      ASSERT_FALSE(searchDone) << "nothing after searchDone";
      if (auto* match = envelope.response.as<AgentResponse::Match>()) {
        matches.push_back(match->start);
      } else {
        ASSERT_TRUE(envelope.response.as<AgentResponse::SearchDone>());
        searchDone = true;
      }
    } else {
      ASSERT_EQ(envelope.id, 4);
      bytes = envelope.response;
    }
  }
  // The expected values come from a plain scan of the content. A start follows each newline,
  // including the last, so the final start equals the file's size. Each "of" stands between
  // spaces, and its match begins one past the first space.
  std::vector<int64_t> expectedStarts{0}, expectedMatches;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n') expectedStarts.push_back(int64_t(i) + 1);
    if (content.compare(i, 4, " of ") == 0) expectedMatches.push_back(int64_t(i) + 1);
  }
  EXPECT_EQ(starts, expectedStarts);
  // Division rounded up: one answer for each chunk of 65,536 bytes, begun or full. The last
  // chunk's answer carries done itself, with no extra one after it.
  EXPECT_EQ(progressFrames, int((content.size() + 65'535) / 65'536));
  EXPECT_EQ(matches, expectedMatches);
  EXPECT_EQ(bytes, AgentResponse::bytes(Base64::encode(toBytes(content.substr(5, 6))),
                                        AgentCore::identityText((dir / "f").string()), int64_t(content.size())));
}

TEST(LocalAgentServerTest, AnswersTooLargeToFrameBecomeAnError) {
  TempDir dir;
  writeFile(dir / "f", std::string(200, 'z'));
  {
    InProcessServer server(std::make_shared<AgentCore>(), 100);
    server.send(1, AgentRequest::open((dir / "f").string()));
    readResponsesUntilEnd(server.out.read, 1);
    // 200 bytes become 268 characters of Base64, well over the limit of 100, while the error sent
    // in its place needs a body of 58.
    server.send(2, AgentRequest::readRange(1, 0, 200));
    server.finish();
    std::map<int64_t, AgentResponse> answers;
    while (auto body = readFrameBody(server.out.read)) {
      auto envelope = AgentJSON::decodeResponseEnvelope(*body);
      answers.emplace(envelope.id, envelope.response);
    }
    EXPECT_EQ(answers[2], AgentResponse::error("frame encode failed"));
  }
  // When even the error does not fit, nothing is written.
  InProcessServer tiny(std::make_shared<AgentCore>(), 20);
  tiny.send(1, AgentRequest::ping(2));
  tiny.finish();
  // The pong needs 42 bytes and the error 58, both over 20. The client gets silence, and the
  // server still ends normally.
  EXPECT_EQ(drain(tiny.out.read), "");
}

// Random bytes, truncated frames and mutated requests: whatever arrives, the server answers what
// it can decode, never crashes and returns once its input ends.
TEST(LocalAgentServerTest, FuzzedInputNeverCrashesTheServer) {
  TempDir dir;
  writeFile(dir / "f", "some\ncontent\nhere\n");
  std::filesystem::create_directory(dir / "sub");
  const std::string f = (dir / "f").string();
  std::vector<std::string> seeds;
  // Several requests name handle 1, which exists only if an open has succeeded earlier in the
  // round, so both known and unknown handles are tried.
  for (const auto& request :
       {AgentRequest::ping(2), AgentRequest::open(f), AgentRequest::stat(f), AgentRequest::list((dir / "sub").string()),
        AgentRequest::readRange(1, 0, 10), AgentRequest::indexLines(1),
        AgentRequest::indexLines(1, LineStartForm::packed),
        AgentRequest::search(1, "e", 0, 100, false, true),
        AgentRequest::write(1, (dir / "sub" / "none").string(), {PlanPiece{{}, "QQ=="}}), AgentRequest::close(2)}) {
    seeds.push_back(AgentJSON::encode(RequestEnvelope{1, request}));
  }
  std::mt19937_64 random(99);
  for (int round = 0; round < 20; ++round) {
    // Each round has a new server, since a damaged length can swallow the rest of a stream and
    // leave later requests unseen.
    InProcessServer server(std::make_shared<AgentCore>());
    // Answers must be read while requests are still being written. Otherwise a full output pipe
    // would stop the server, it would cease reading, and the write below would block as well.
    std::thread reader([&] {
      while (auto body = readFrameBody(server.out.read)) {
        EXPECT_NO_THROW(AgentJSON::decodeResponseEnvelope(*body));
      }
    });
    std::string stream;
    for (int i = 0; i < 60; ++i) {
      std::string body = seeds[random() % seeds.size()];
      for (int e = int(random() % 4); e > 0 && !body.empty(); --e) {
        size_t at = random() % body.size();
        if (random() % 2) {
          body[at] = char(random());
        } else {
          body.erase(at, random() % 5 + 1);
        }
      }
      std::string frame = Frame::encodeBodyChecked(body, Frame::kMaxBodyBytes);
      // These three spoil the framing rather than the JSON: a wrong length byte, a frame cut short
      // so that the next one's bytes are taken for its body, and a run of one repeated byte
      // without a header.
      if (random() % 20 == 0) frame[random() % 4] = char(random());
      if (random() % 20 == 0) frame.resize(random() % frame.size());
      if (random() % 30 == 0) frame = std::string(random() % 50, char(random()));
      stream += frame;
    }
    EXPECT_TRUE(writeAllTo(server.in.write, stream));
    // The server has to finish first: closing its output is what ends the reader's loop.
    server.finish();
    reader.join();
  }
}

// MARK: The program in agent mode

TEST(LocalAgentServerTest, ProgramExitsAtOnceWhenInputIsEmpty) {
  LocalAgentChild agent(QUARN_BINARY);
  agent.closeInput();
  EXPECT_EQ(drain(agent.output()), "");
  EXPECT_EQ(errorsOf(agent), "");
  int status = agent.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LocalAgentServerTest, ProgramAnswersTheFirstPingAndSkipsWhatItCannotDecode) {
  LocalAgentChild agent(QUARN_BINARY);
  std::string frames =
      Frame::encodeBodyChecked("not json", 100) + Frame::encodeBodyChecked("", 100) +
      Frame::encodeBodyChecked(R"({"id":5,"request":{"rename":{}}})", 100) +
      Frame::encodeBodyChecked(R"({"id":6,"request":{"ping":{"version":2},"close":{"handle":1}}})", 100) +
      // Nesting deep enough to overflow any recursive parser.
      Frame::encodeBodyChecked(
          R"({"id":7,"request":{"ping":{"version":)" + std::string(200000, '[') + std::string(200000, ']') + "}}}",
          Frame::kMaxBodyBytes) +
      std::string("\x00\x00\x00\x29", 4) + R"({"id":1,"request":{"ping":{"version":2}}})";
  ASSERT_TRUE(writeAllTo(agent.input(), frames));
  agent.closeInput();
  // The ping's is the only answer. Requests 5, 6 and 7 have a readable id but get no error back,
  // so a client cannot count on hearing about a request the agent does not understand.
  EXPECT_EQ(drain(agent.output()),
            std::string("\x00\x00\x00\x2A", 4) + R"({"id":1,"response":{"pong":{"version":2}}})");
  EXPECT_EQ(errorsOf(agent), "");
  EXPECT_EQ(agent.waitForExit(), 0);
}

// A client that asks as clients always have gets the line starts as offsets; one that asks for steps
// gets a few digits a line. The bytes on the pipe are the contract with clients of either age.
TEST(LocalAgentServerTest, ProgramSendsLineStartsAsStepsOnlyWhenAskedTo) {
  TempDir dir;
  writeFile(dir / "f", "ab\ncd\nlonger line\n");
  LocalAgentChild agent(QUARN_BINARY);
  ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(1, AgentRequest::open((dir / "f").string()))));
  readResponsesUntilEnd(agent.output(), 1);
  // The lines take 3, 3 and 12 bytes with their newlines, so they start at 0, 3 and 6, and the end
  // is at 18. The requests are written out as text so that the test does not depend on the
  // encoder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":2,"request":{"indexLines":{"handle":1}}})",
       R"({"id":2,"response":{"indexProgress":{"lineStarts":[0,3,6,18],"done":true}}})"},
      {R"({"id":3,"request":{"indexLines":{"handle":1,"steps":true}}})",
       R"({"id":3,"response":{"indexProgress":{"lineStartSteps":[0,3,3,12],"done":true}}})"},
  };
  for (const auto& [request, answer] : cases) {
    ASSERT_TRUE(writeAllTo(agent.input(), Frame::encodeBodyChecked(request, 100)));
    auto body = readFrameBody(agent.output());
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->begin(), body->end()), answer);
  }
  agent.closeInput();
  drain(agent.output());
  EXPECT_EQ(agent.waitForExit(), 0);
}

TEST(LocalAgentServerTest, ProgramFinishesRequestsAfterItsInputEnds) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line with a needle\n";
  writeFile(dir / "f", content);
  // A sparse file whose content could never fit in one answer.
  ::truncate((writeFile(dir / "huge", ""), (dir / "huge").c_str()), 300'000'000);
  LocalAgentChild agent(QUARN_BINARY);
  // One open at a time: requests run concurrently, so handles follow the order opens finish.
  ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(1, AgentRequest::open((dir / "f").string()))));
  readResponsesUntilEnd(agent.output(), 1);
  ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(2, AgentRequest::open((dir / "huge").string()))));
  readResponsesUntilEnd(agent.output(), 2);
  // Both requests are in the pipe before the input closes, and the search has 20,000 matches to
  // send, so the agent sees the end of its input with work still to do.
  ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(3, AgentRequest::search(1, "needle", 0, INT64_MAX, true, true)) +
                                            requestFrame(4, AgentRequest::readRange(2, 0, 300'000'000))));
  agent.closeInput();
  int matches = 0;
  bool searchDone = false;
  std::optional<AgentResponse> hugeRead;
  // Reading goes on until the agent closes its output, as thousands of match frames would
  // otherwise fill the pipe and keep it from exiting.
  while (auto body = readFrameBody(agent.output())) {
    auto envelope = AgentJSON::decodeResponseEnvelope(*body);
    if (envelope.id == 4) hugeRead = envelope.response;
    if (envelope.id != 3) continue;
    if (envelope.response.as<AgentResponse::Match>()) ++matches;
    if (envelope.response.as<AgentResponse::SearchDone>()) searchDone = true;
  }
  EXPECT_EQ(matches, 20000);
  EXPECT_TRUE(searchDone);
  // 300,000,000 bytes exceed the body limit of 268,435,456 even before Base64 adds a third. The
  // failure stays with this request, and the search beside it still completes.
  EXPECT_EQ(hugeRead, AgentResponse::error("frame encode failed"));
  EXPECT_EQ(errorsOf(agent), "");
  EXPECT_EQ(agent.waitForExit(), 0);
}

TEST(LocalAgentServerTest, ProgramSurvivesAClientThatStopsReading) {
  TempDir dir;
  writeFile(dir / "f", std::string(1 << 18, 'a'));
  LocalAgentChild agent(QUARN_BINARY);
  ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(1, AgentRequest::open((dir / "f").string()))));
  readResponsesUntilEnd(agent.output(), 1);
  // Each of the 262,144 letters is a match with a frame of its own, far more than the pipe takes,
  // so the agent is still writing when the reader goes away.
  ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(2, AgentRequest::search(1, "a", 0, INT64_MAX, true, false))));
  // Wait until answers flow, then go away in the middle of them.
  ASSERT_TRUE(readFrameBody(agent.output()));
  agent.closeOutput();
  agent.closeInput();
  EXPECT_EQ(errorsOf(agent), "");
  int status = agent.waitForExit();
  // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. A
  // normal exit with status 0 shows that the agent treats it as the end of the conversation.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LocalAgentServerTest, ProgramKeepsReadingAfterAnOversizedHeader) {
  LocalAgentChild agent(QUARN_BINARY);
  // The header announces 268,435,457 bytes, one more than allowed. The count of 11 covers its four
  // bytes and "garbage", and keeps the zero bytes in the string.
  ASSERT_TRUE(writeAllTo(agent.input(), std::string("\x10\x00\x00\x01garbage", 11)));
  // What arrived together with the bad header is gone; a later ping is answered. The pings are
  // repeated because one may still arrive in the same read as the bad header.
  std::optional<Bytes> answer;
  for (int64_t id = 1; id <= 50 && !answer; ++id) {
    ASSERT_TRUE(writeAllTo(agent.input(), requestFrame(id, AgentRequest::ping(2))));
    // The time limit lets a ping that was dropped with the bad header be followed by another,
    // instead of waiting for an answer that will not come.
    answer = readFrameBody(agent.output(), 200ms);
  }
  ASSERT_TRUE(answer);
  // The id is left out of the comparison, since which ping is answered first depends on how the
  // reads fell.
  EXPECT_EQ(AgentJSON::decodeResponseEnvelope(*answer).response, AgentResponse::pong(2));
  agent.closeInput();
  drain(agent.output());
  EXPECT_EQ(agent.waitForExit(), 0);
}
