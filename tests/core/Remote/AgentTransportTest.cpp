/*
 * Plays both ends of the agent protocol. Most tests hold the far ends of the transport's two pipes
 * and act as the agent by hand, so ids, order, timing and broken frames are the test's choice; the
 * last one talks to the real program. Because request() and stream() block, a test that must
 * answer them puts the caller or the peer on a second thread and joins it before reading what that
 * thread wrote. Ids start at 1 for each transport, which lets some tests answer a fixed number.
 * The remaining tests check the ssh command lines and failed launches.
 */
#include "Remote/AgentTransport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "Encoding/Base64.h"
#include "Remote/SSHClient.h"
#include "TestProgramPaths.h"
#include "support/AgentPeer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;

namespace {

// A transport over pipes whose other end the test plays by hand.
struct ScriptedLink {
  // The transport takes over the two descriptors it is given, so the pipes forget them here; each
  // descriptor must have one owner. There is no child process behind this link, hence the nullptr.
  explicit ScriptedLink(int64_t maxBodyBytes = Frame::kMaxBodyBytes) {
    transport = AgentTransport::make(fromAgent.read, toAgent.write, nullptr, maxBodyBytes);
    fromAgent.read = -1;
    toAgent.write = -1;
  }
  // Blocks until a whole frame has come. If none can be read, the test is marked failed and an
  // envelope with id -1 comes back, so the caller can go on without touching an empty optional.
  RequestEnvelope nextRequest() {
    auto body = readFrameBody(toAgent.read);
    EXPECT_TRUE(body);
    return body ? AgentJSON::decodeRequestEnvelope(*body) : RequestEnvelope{-1, AgentRequest::ping(0)};
  }
  // Does not check that the id is waiting for anything: tests use this to send late, repeated and
  // unasked answers.
  void answer(int64_t id, const AgentResponse& response) {
    EXPECT_TRUE(writeAllTo(fromAgent.write, responseFrame(id, response)));
  }
  // Named from the agent's side: the transport writes into toAgent and reads from fromAgent.
  // Members are destroyed in reverse order, so this struct lets go of the transport before the
  // pipes.
  TestPipe toAgent, fromAgent;
  std::shared_ptr<AgentTransport> transport;
};

// The iterator's own descriptor is in the count too, so a single result means little; compare two
// counts taken the same way.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The text of the error that ends a request when the transport is closed, whether by close(), by
// the end of the agent's output or by a bad frame length.
const std::string kClosed = "connection closed";

}  // namespace

TEST(AgentTransportTest, CommandLinesAreExactlyTheseWords) {
  // Pointing the runtime folder at a temporary one makes the socket path predictable. The %C stays
  // as it is in the words, because ssh itself expands it.
  TempDir runtime;
  ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", runtime.path().string());
  const std::string controlPath = "ControlPath=" + (runtime / "quarn" / "ssh-%C").string();
  EXPECT_EQ(AgentTransport::sshArguments("alice@build-7", "quarn"),
            (std::vector<std::string>{"-o", "ControlMaster=auto", "-o", controlPath, "-o", "ControlPersist=60",
                                      "alice@build-7", "--", "quarn", "--agent"}));
  // BatchMode makes ssh fail instead of asking for a password, and the remote command "true" does
  // nothing, so the run tells only whether a login works.
  EXPECT_EQ(AgentTransport::sshProbeArguments("db"),
            (std::vector<std::string>{"-o", "ControlMaster=auto", "-o", controlPath, "-o", "ControlPersist=60", "-o",
                                      "BatchMode=yes", "db", "true"}));
}

// The control socket goes where ssh can bind it and read its path as one word; elsewhere the runs
// share nothing.
TEST(AgentTransportTest, TheControlSocketIsInTheRuntimeFolderOrNowhere) {
  // An empty path means the folder is refused and no socket is used.
  struct Case {
    std::string folder;
    std::optional<std::string> path;
  };
  // The longest folder accepted has 45 characters: "/" with 44 letters passes, "/" with 45 is
  // refused. A Unix socket path has a small fixed maximum, and the file name with its expanded %C
  // must still fit.
  const std::string longest(45, 'a');
  for (const Case& c : {Case{"/run/user/1000/quarn", "/run/user/1000/quarn/ssh-%C"},
                        Case{"/" + longest.substr(1), "/" + longest.substr(1) + "/ssh-%C"},
                        Case{"/" + longest, std::nullopt}, Case{"/tmp/with space", std::nullopt},
                        Case{"/tmp/100%", std::nullopt}, Case{"/tmp/a\"b", std::nullopt},
                        Case{"/tmp/a=b", std::nullopt}, Case{"relative/quarn", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(SSHClient::controlPath(c.folder), c.path) << c.folder;
  }
  TempDir runtime;
  ScopedEnvironment environment;
  // Both variables name a folder that is too long, so neither can supply a usable socket path.
  environment.set("XDG_RUNTIME_DIR", (runtime / longest).string());
  environment.set("XDG_CACHE_HOME", (runtime / longest).string());
  // Sharing is switched off in words rather than left out, since options on the command line win
  // over the user's own ssh configuration.
  EXPECT_EQ(SSHClient::sharedOptions(), (std::vector<std::string>{"-o", "ControlMaster=no", "-o", "ControlPath=none",
                                                                   "-o", "ControlPersist=no"}));
}

TEST(AgentTransportTest, AHostThatLooksLikeAnOptionNeverReachesSSH) {
  TempDir dir;
  // A stand-in for ssh that leaves a mark if it is ever started.
  writeFile(dir / "ssh", "#!/bin/sh\ntouch '" + (dir / "started").string() + "'\n");
  ::chmod((dir / "ssh").c_str(), 0755);
  // The first character alone decides, so even a single "-" is refused. ssh would read such a host
  // as an option, and ProxyCommand runs a command on this machine.
  for (const std::string host : {"-oProxyCommand=touch /tmp/x", "-V", "-"}) {
    EXPECT_THROW(AgentTransport::sshArguments(host, "quarn"), SSHClient::InvalidHost) << host;
    EXPECT_THROW(AgentTransport::sshProbeArguments(host), SSHClient::InvalidHost) << host;
    EXPECT_THROW(AgentTransport::launch(host, "quarn", (dir / "ssh").string()), SSHClient::InvalidHost) << host;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "started"));
  try {
    SSHClient::checkHost("-oProxyCommand=x");
  } catch (const SSHClient::InvalidHost& error) {
    EXPECT_STREQ(error.what(), "Invalid host \"-oProxyCommand=x\": a host cannot begin with \"-\".");
  }
  // A dash after the first character is an ordinary part of a host name.
  EXPECT_NO_THROW(SSHClient::checkHost("host-with-dash"));
}

TEST(AgentTransportTest, ExecutableThatCannotStartClosesEveryPipe) {
  // Taken before the launch, so a pipe end left open on the failure path shows up as a difference.
  size_t before = openDescriptors();
  try {
    AgentTransport::launch("host", "quarn", "/nonexistent/ssh");
    FAIL();
  } catch (const AgentTransport::LaunchError& error) {
    // The reason the program could not be started comes back as the system's own text for a
    // missing file.
    EXPECT_STREQ(error.what(), "No such file or directory");
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST(AgentTransportTest, RequestsAreNumberedAndMatchedByID) {
  ScriptedLink link;
  std::vector<AgentResponse> results(3);
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    // The three threads race, so which path gets which id is not known beforehand. Each caller
    // writes only its own slot of results, which therefore needs no lock.
    callers.emplace_back(
        [&, i] { results[size_t(i)] = link.transport->request(AgentRequest::stat("/" + std::to_string(i)), 30); });
  }
  // Sorted by id, so three entries with 1 as the first key and 3 as the last mean the ids were
  // exactly 1, 2 and 3.
  std::map<int64_t, std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto envelope = link.nextRequest();
    paths[envelope.id] = std::get<AgentRequest::Stat>(envelope.request.value).path;
  }
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths.begin()->first, 1);
  EXPECT_EQ(paths.rbegin()->first, 3);
  // Answers in reverse order, with noise: an id nobody waits for, an undecodable body.
  link.answer(99, AgentResponse::ok());
  EXPECT_TRUE(writeAllTo(link.fromAgent.write, Frame::encodeBodyChecked("{nonsense", 100)));
  // The digit in the path is the caller's index and goes back as the size. If id 2 carried "/0",
  // it is answered with 0, and results[0] must then hold 0 whatever the order of the ids.
  for (int64_t id = 3; id >= 1; --id) link.answer(id, AgentResponse::pathKind(false, int64_t(paths[id][1] - '0')));
  for (auto& caller : callers) caller.join();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[size_t(i)], AgentResponse::pathKind(false, i));

  // A second answer to an ended request is dropped; the next request is not confused by it.
  link.answer(3, AgentResponse::pathKind(true, 77));
  std::thread next([&] { EXPECT_EQ(link.transport->request(AgentRequest::ping(2), 30), AgentResponse::pong(2)); });
  // Numbering goes on after the three ended requests; ids are not used again.
  EXPECT_EQ(link.nextRequest(), (RequestEnvelope{4, AgentRequest::ping(2)}));
  link.answer(4, AgentResponse::pong(2));
  next.join();
}

TEST(AgentTransportTest, StreamsEndOnTheirLastAnswer) {
  ScriptedLink link;
  std::vector<AgentResponse> seen;
  // Serves three streams in turn. nextRequest() blocks until the main thread starts the next one,
  // which it does only after the stream before has ended.
  std::thread peer([&] {
    auto envelope = link.nextRequest();
    link.answer(envelope.id, AgentResponse::match(1, 2));
    link.answer(envelope.id, AgentResponse::ok());  // not an end for a stream
    link.answer(envelope.id, AgentResponse::match(5, 2));
    link.answer(envelope.id, AgentResponse::searchDone());
    link.answer(envelope.id, AgentResponse::match(9, 2));  // after the end: dropped
    envelope = link.nextRequest();
    link.answer(envelope.id, AgentResponse::indexProgress({0, 4}, false));
    link.answer(envelope.id, AgentResponse::indexProgress({9}, true));
    envelope = link.nextRequest();
    link.answer(envelope.id, AgentResponse::error("bad handle"));
  });
  link.transport->stream(AgentRequest::search(1, "ab", 0, 10, true, false), 30,
                         [&](const AgentResponse& r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::match(1, 2), AgentResponse::ok(),
                                              AgentResponse::match(5, 2), AgentResponse::searchDone()}));
  // Emptied between streams, so a late match(9, 2) passed on to the wrong stream would show in the
  // next comparison.
  seen.clear();
  link.transport->stream(AgentRequest::indexLines(1), 30, [&](const AgentResponse& r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::indexProgress({0, 4}, false),
                                              AgentResponse::indexProgress({9}, true)}));
  seen.clear();
  // An error is a last answer for a stream as well, and it reaches the callback like the others.
  link.transport->stream(AgentRequest::indexLines(7), 30, [&](const AgentResponse& r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::error("bad handle")}));
  peer.join();
}

// Time limits are real here, so every one is far from what the peer does: a limit that must pass
// passes with nothing coming, and answers that must beat a limit come well within it.
TEST(AgentTransportTest, SilenceTimesOutButSteadyAnswersDoNot) {
  ScriptedLink link;
  // No answer at all.
  EXPECT_EQ(link.transport->request(AgentRequest::ping(2), 0.2), AgentResponse::error("timeout"));
  // Answers that never end a stream, then silence.
  std::vector<AgentResponse> seen;
  std::thread peer([&] {
    // The ping that timed out was still written and lies first in the pipe, so it is read off
    // before the stream's request.
    link.nextRequest();
    auto envelope = link.nextRequest();
    link.answer(envelope.id, AgentResponse::ok());
    link.answer(envelope.id, AgentResponse::indexProgress({0}, false));
  });
  link.transport->stream(AgentRequest::indexLines(1), 2, [&](const AgentResponse& r) { seen.push_back(r); });
  peer.join();
  // The time limit is reported through the callback, as one more answer after those that did
  // arrive.
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::ok(), AgentResponse::indexProgress({0}, false),
                                              AgentResponse::error("timeout")}));
  // The limit is on silence: a stream that keeps answering outlives it three times over.
  const double limit = 1;
  seen.clear();
  int sent = 0;
  std::thread steady([&] {
    auto envelope = link.nextRequest();
    const auto start = std::chrono::steady_clock::now();
    // With a pause of 50 ms over three seconds, up to about 60 answers go out. A limit on the
    // whole stream would have cut it off after one second.
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(3 * limit)) {
      link.answer(envelope.id, AgentResponse::indexProgress({sent++}, false));
      std::this_thread::sleep_for(50ms);
    }
    link.answer(envelope.id, AgentResponse::indexProgress({}, true));
  });
  link.transport->stream(AgentRequest::indexLines(1), limit, [&](const AgentResponse& r) { seen.push_back(r); });
  steady.join();
  // Each progress answer plus the final one: if 58 were sent, 59 must be seen. The count is read
  // after the join, when the peer no longer changes it.
  ASSERT_EQ(seen.size(), size_t(sent) + 1);
  EXPECT_EQ(seen.back(), AgentResponse::indexProgress({}, true));
  // An answer that comes after its request timed out is dropped.
  link.answer(1, AgentResponse::pong(2));
}

TEST(AgentTransportTest, ClosedTransportAnswersAtOnceAndWritesNothing) {
  ScriptedLink link;
  link.transport->close();
  // Closing again must do no harm.
  link.transport->close();
  EXPECT_TRUE(link.transport->isClosed());
  EXPECT_EQ(link.transport->request(AgentRequest::ping(2), 30), AgentResponse::error(kClosed));
  std::vector<AgentResponse> seen;
  link.transport->stream(AgentRequest::indexLines(1), 30, [&](const AgentResponse& r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::error(kClosed)}));
  // The refused requests left no bytes on the agent's side.
  EXPECT_EQ(drain(link.toAgent.read), "");
}

TEST(AgentTransportTest, EndOfTheAgentsOutputEndsEveryRequestInFlight) {
  ScriptedLink link;
  std::vector<AgentResponse> results(3);
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] { results[size_t(i)] = link.transport->request(AgentRequest::ping(2), 60); });
  }
  std::vector<AgentResponse> seen;
  std::thread streaming([&] {
    link.transport->stream(AgentRequest::indexLines(1), 60, [&](const AgentResponse& r) { seen.push_back(r); });
  });
  // Waits until all four requests have been written. Otherwise some might start after the close
  // and be refused at once, which is a different case from being ended in flight.
  for (int i = 0; i < 4; ++i) link.nextRequest();
  // The transport now reads an end of file. The text checked below tells this end apart from a
  // timeout.
  link.fromAgent.closeWrite();
  for (auto& caller : callers) caller.join();
  streaming.join();
  for (const auto& result : results) EXPECT_EQ(result, AgentResponse::error(kClosed));
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::error(kClosed)}));
  EXPECT_TRUE(link.transport->isClosed());
}

TEST(AgentTransportTest, OversizedFrameLengthClosesTheTransport) {
  ScriptedLink link;
  AgentResponse result;
  std::thread caller([&] { result = link.transport->request(AgentRequest::ping(2), 60); });
  link.nextRequest();
  // Only a length goes out, with no body after it, so the length alone must cause the refusal. The
  // explicit size of 4 is needed because the string would otherwise stop at its first zero byte.
  EXPECT_TRUE(writeAllTo(link.fromAgent.write, std::string("\x10\x00\x00\x01", 4)));
  caller.join();
  EXPECT_EQ(result, AgentResponse::error(kClosed));
  EXPECT_TRUE(link.transport->isClosed());
}

TEST(AgentTransportTest, FailedWritesAndOversizedRequestsReturnTheirText) {
  // The body limit is inclusive: a write request whose body is exactly that long goes out.
  const int64_t limit = 1000;
  ScriptedLink link(limit);
  // Each "A" adds exactly one byte to the encoded body, as it needs no escaping in JSON, so the
  // body's size can be set to the byte.
  auto requestWith = [](size_t filler) {
    return AgentRequest::write(1, "p", {PlanPiece{std::nullopt, std::string(filler, 'A')}});
  };
  // The digits of the id count towards the body as well. Measuring with id 1 holds for these
  // requests, whose ids all have one digit.
  size_t overhead = AgentJSON::encode(RequestEnvelope{1, requestWith(0)}).size();
  size_t exact = size_t(limit) - overhead;
  std::thread peer([&] {
    auto body = readFrameBody(link.toAgent.read);
    ASSERT_TRUE(body);
    EXPECT_EQ(int64_t(body->size()), limit);
    link.answer(1, AgentResponse::ok());
  });
  EXPECT_EQ(link.transport->request(requestWith(exact), 60), AgentResponse::ok());
  peer.join();
  // One byte over the limit gives 1000 + 1 = 1001. The request fails with that text, and the
  // transport stays usable for the next one.
  EXPECT_EQ(link.transport->request(requestWith(exact + 1), 60),
            AgentResponse::error("frame body too large: 1001 bytes"));

  // With nobody left to read, a write fails with a broken pipe, whose system text ends the
  // message.
  link.toAgent.closeRead();
  EXPECT_EQ(link.transport->request(AgentRequest::ping(2), 60),
            AgentResponse::error("Could not write agent request: Broken pipe"));
  std::vector<AgentResponse> seen;
  link.transport->stream(AgentRequest::indexLines(1), 30, [&](const AgentResponse& r) { seen.push_back(r); });
  EXPECT_EQ(seen, (std::vector<AgentResponse>{AgentResponse::error("Could not write agent request: Broken pipe")}));
  // A failed write ends the request that made it, not the transport.
  EXPECT_FALSE(link.transport->isClosed());
}

// The whole road over a real agent on two pipes: open, index, search, read, write and close.
TEST(AgentTransportTest, WorksWithTheProgramAsAgent) {
  TempDir dir;
  const std::string path = (dir / "notes.txt").string();
  writeFile(path, "first line\nsecond Line\nthird line\n");
  auto child = std::make_unique<LocalAgentChild>(QUARN_BINARY);
  // The two descriptors leave the child object and go to the transport, which is also given the
  // process.
  auto [input, output] = child->releaseConversation();
  auto process = child->process();
  auto transport = AgentTransport::make(input, output, process);

  EXPECT_EQ(transport->request(AgentRequest::ping(2), AgentTransport::kPingTimeout), AgentResponse::pong(2));
  EXPECT_EQ(transport->request(AgentRequest::stat(dir.path().string()), 30), AgentResponse::pathKind(true, 0));
  EXPECT_EQ(transport->request(AgentRequest::list(dir.path().string()), 30),
            AgentResponse::listing({{"notes.txt", false}}));
  auto opened = transport->request(AgentRequest::open(path), 30);
  ASSERT_TRUE(opened.as<AgentResponse::Opened>());
  int64_t handle = opened.as<AgentResponse::Opened>()->handle;
  // The three lines have 11, 12 and 11 bytes with their newlines, 34 together.
  EXPECT_EQ(opened.as<AgentResponse::Opened>()->byteCount, 34);

  std::vector<int64_t> starts;
  transport->stream(AgentRequest::indexLines(handle), AgentTransport::kStreamTimeout, [&](const AgentResponse& r) {
    auto* progress = r.as<AgentResponse::IndexProgress>();
    ASSERT_TRUE(progress);
    // Line starts may come in several answers, so they are appended rather than replaced.
    starts.insert(starts.end(), progress->lineStarts.begin(), progress->lineStarts.end());
  });
  // Running sums of the line lengths: 0, 11, 11 + 12 = 23 and 23 + 11 = 34. The last is the empty
  // line after the final newline.
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 11, 23, 34}));

  std::vector<AgentResponse> found;
  transport->stream(AgentRequest::search(handle, "LINE", 0, 34, false, true), AgentTransport::kStreamTimeout,
                    [&](const AgentResponse& r) { found.push_back(r); });
  // The search ignores case here, as "LINE" finds "line" and "Line". Offsets count from the start
  // of the file: 6, then 11 + 7 = 18 and 23 + 6 = 29, each with a length of 4.
  EXPECT_EQ(found, (std::vector<AgentResponse>{AgentResponse::match(6, 4), AgentResponse::match(18, 4),
                                               AgentResponse::match(29, 4), AgentResponse::searchDone()}));
  // With the identity of the file read: the one opened.
  EXPECT_EQ(transport->request(AgentRequest::readRange(handle, 11, 6), 30),
            AgentResponse::bytes(Base64::encode(toBytes("second")), opened.as<AgentResponse::Opened>()->identity, 34));

  // A piece is either a range of the old file, as offset and length, or new text in Base64. Here
  // {0, 11} is the first line and {11, 23} the remaining 23 bytes, up to 34; offsets are not
  // shifted by the inserted text.
  std::vector<PlanPiece> plan = {{std::vector<int64_t>{0, 11}, std::nullopt},
                                 {std::nullopt, Base64::encode(toBytes("inserted\n"))},
                                 {std::vector<int64_t>{11, 23}, std::nullopt}};
  EXPECT_EQ(transport->request(AgentRequest::write(handle, path, plan), AgentTransport::kWriteTimeout),
            AgentResponse::ok());
  EXPECT_EQ(readFile(path), "first line\ninserted\nsecond Line\nthird line\n");
  EXPECT_EQ(transport->request(AgentRequest::close(handle), 30), AgentResponse::ok());

  // Must come before the wait below, which would otherwise wait for an agent that is still
  // serving.
  transport->close();
  EXPECT_EQ(transport->request(AgentRequest::ping(2), 30), AgentResponse::error(kClosed));
  process->waitForExit();
  EXPECT_FALSE(process->isRunning());
}
