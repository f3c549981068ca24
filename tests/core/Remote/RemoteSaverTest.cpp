/*
 * Follows a save from its edit plan to the agent's answer: the plan becomes one write request, and
 * the answer becomes either the number of added bytes or a SaveError. The first test plays the
 * agent itself on two pipes and reads the raw frame. The second replaces the request with a lambda
 * so that each kind of answer can be tried. The last one saves through a provider over a real ssh
 * connection, and is skipped with a reason when no server can be started.
 */
#include "Remote/RemoteSaver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "Remote/AgentTransport.h"
#include "Remote/RemoteContentProvider.h"
#include "TestProgramPaths.h"
#include "support/AgentPeer.h"
#include "support/SSHServer.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Keeps 100 bytes of the original and adds 5. A successful save of it returns 5, because only
// added bytes are counted.
const std::vector<SaveSegment> kPlan = {SaveSegment::original({0, 100}), SaveSegment::added(toBytes("hello"))};

}  // namespace

// The plan goes out as one write whose pieces are the original range and the new bytes in base64.
TEST(RemoteSaverTest, PlanTravelsAsOneWriteOfRangesAndBase64) {
  TestPipe toAgent, fromAgent;
  auto transport = AgentTransport::make(fromAgent.read, toAgent.write, nullptr);
  fromAgent.read = toAgent.write = -1;
  int64_t added = -1;
  // The save waits for its answer, which this test has to write itself, so it runs on a thread of
  // its own. The result is read only after join.
  std::thread saver([&] { added = RemoteSaver::save(kPlan, "/srv/a b.txt", 7, *transport); });

  auto body = readFrameBody(toAgent.read);
  ASSERT_TRUE(body);
  const std::string text = toString(*body);
  EXPECT_NE(text.find(R"("plan":[{"original":[0,100]},{"addedBase64":"aGVsbG8="}])"), std::string::npos) << text;
  const RequestEnvelope envelope = AgentJSON::decodeRequestEnvelope(*body);
  const auto& write = std::get<AgentRequest::Write>(envelope.request.value);
  EXPECT_EQ(write.handle, 7);
  EXPECT_EQ(write.path, "/srv/a b.txt");
  ASSERT_EQ(write.plan.size(), 2u);
  // Five bytes encode as one full group of 3 and a rest of 2. That makes 4 characters, then 3 and
  // a single "=", so 8 in all.
  EXPECT_EQ(write.plan[1].addedBase64->size(), 8u);
  EXPECT_TRUE(write.plan[1].addedBase64->ends_with("=") && !write.plan[1].addedBase64->ends_with("=="));
  // The answer repeats the id decoded from the request, so that it belongs to the write the saver
  // is waiting on. It has to be sent before join, which would otherwise wait for a save that has
  // no answer.
  EXPECT_TRUE(writeAllTo(fromAgent.write, responseFrame(envelope.id, AgentResponse::ok())));
  saver.join();
  EXPECT_EQ(added, 5);
  transport->close();
}

TEST(RemoteSaverTest, OnlyOkIsASaveAndErrorsKeepTheirText) {
  using Kind = RemoteSaver::SaveError::Kind;
  struct Case {
    std::vector<SaveSegment> plan;
    AgentResponse answer;
    std::optional<int64_t> added;
    std::optional<Kind> kind;
    std::string message;
  };
  const std::string refused = "write refused: the remote file changed since it was opened";
  // A plan of original ranges only adds 0 bytes, and "ab", "c" and an empty piece add 3. The
  // refusal and the link failures all arrive as error responses, so only their text tells an
  // agent's refusal from a lost link.
  const Case cases[] = {
      {kPlan, AgentResponse::ok(), 5, std::nullopt, ""},
      {{SaveSegment::original({0, 10}), SaveSegment::original({20, 30})}, AgentResponse::ok(), 0, std::nullopt, ""},
      {{SaveSegment::added(toBytes("ab")), SaveSegment::added(toBytes("c")), SaveSegment::added({})},
       AgentResponse::ok(),
       3,
       std::nullopt,
       ""},
      {kPlan, AgentResponse::error(refused), std::nullopt, Kind::agentError, refused},
      // The link failed before the answer: whether the file was written is unknown.
      {kPlan, AgentResponse::error("timeout"), std::nullopt, Kind::linkLost, "timeout"},
      {kPlan, AgentResponse::error("connection closed"), std::nullopt, Kind::linkLost, "connection closed"},
      {kPlan, AgentResponse::error("Could not write agent request: Broken pipe"), std::nullopt, Kind::linkLost,
       "Could not write agent request: Broken pipe"},
      {kPlan, AgentResponse::pong(2), std::nullopt, Kind::unexpectedResponse,
       RemoteSaver::SaveError::kUnexpectedResponse},
      {kPlan, AgentResponse::searchDone(), std::nullopt, Kind::unexpectedResponse,
       RemoteSaver::SaveError::kUnexpectedResponse},
  };
  for (const Case& c : cases) {
    // Starts at 0 and is set inside the request, so the check after the try block also proves that
    // the request was made, even when the save throws.
    double limit = 0;
    auto request = [&](const AgentRequest&, double timeout) {
      limit = timeout;
      return c.answer;
    };
    // Both ways out are checked against the case: a return where an error was due fails against
    // the empty count, and a throw where a count was due fails against the empty kind.
    try {
      EXPECT_EQ(RemoteSaver::save(c.plan, "/p", 1, request), c.added);
      EXPECT_FALSE(c.kind);
    } catch (const RemoteSaver::SaveError& error) {
      EXPECT_EQ(error.kind, c.kind);
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(limit, 600);
  }
}

namespace {

class RemoteSaverSSHTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server = SSHServer::start(QUARN_BINARY, &whyNot);
    // Skipping returns from SetUp at once and leaves the transport null, which is why TearDown
    // tests it before closing.
    if (!server) GTEST_SKIP() << whyNot;
    transport = AgentTransport::launch(server->host(), "quarn", server->sshExecutable());
    // The ping proves that the agent answers over ssh before any test uses it. A failure here is
    // fatal, so the test body does not run.
    ASSERT_EQ(transport->request(AgentRequest::ping(2), AgentTransport::kPingTimeout), AgentResponse::pong(2));
  }
  void TearDown() override {
    if (transport) transport->close();
  }

  std::shared_ptr<RemoteContentProvider> open(const std::string& path) {
    auto answer = transport->request(AgentRequest::open(path), AgentTransport::kRequestTimeout);
    auto* opened = answer.as<AgentResponse::Opened>();
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
    // and returned as null for the caller to assert on.
    EXPECT_TRUE(opened) << answer.errorMessage().value_or("");
    if (!opened) return nullptr;
    return RemoteContentProvider::make(transport, opened->handle, opened->identity, opened->byteCount);
  }

  std::string readWhole(RemoteContentProvider& provider) { return toString(provider.bytes({0, provider.byteCount()})); }

  std::unique_ptr<SSHServer> server;
  std::shared_ptr<AgentTransport> transport;
};

}  // namespace

// The save path of a remote document: open over ssh, save an edit plan through the provider, open
// again and read the new bytes; a file changed on the host after opening is refused with the
// agent's own text and left as it is.
TEST_F(RemoteSaverSSHTest, SavesAnEditPlanAndRefusesAFileChangedSinceOpening) {
  TempDir dir;
  const std::string path = (dir / "notes.txt").string();
  std::string content;
  // The lines add up to 98,890 bytes, so the cut at 70,000 falls well inside the text and original
  // bytes remain on both sides of it.
  for (int i = 0; i < 10000; ++i) content += "line " + std::to_string(i) + "\n";  // two pages
  ASSERT_GT(content.size(), 70000u);
  writeFile(path, content);

  auto provider = open(path);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->byteCount(), content.size());
  const std::string typed = "EDITED ";
  const std::vector<SaveSegment> plan = {SaveSegment::original({0, 70000}), SaveSegment::added(toBytes(typed)),
                                         SaveSegment::original({70000, int64_t(content.size())})};
  EXPECT_EQ(provider->saveOnHost(plan, path), int64_t(typed.size()));
  const std::string saved = content.substr(0, 70000) + typed + content.substr(70000);
  EXPECT_EQ(readFile(path), saved);
  // The save changed the file, so it is opened afresh. This second provider is the one that later
  // goes out of date.
  auto reopened = open(path);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(readWhole(*reopened), saved);
  provider->closeOnHost();

  // Another program touches the file between opening and saving.
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The access time is kept and the modification time moves 2 seconds on, enough to show even
  // where only whole seconds are stored. The content stays the same, so the refusal has to come
  // from the file's metadata.
  const timespec times[2] = {status.st_atim, {status.st_mtim.tv_sec + 2, status.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  try {
    // The plan keeps none of the original, so if it were carried out the file would hold only
    // "lost", and the comparison at the end would show it.
    reopened->saveOnHost({SaveSegment::added(toBytes("lost"))}, path);
    ADD_FAILURE() << "the save went through";
  } catch (const RemoteSaver::SaveError& error) {
    EXPECT_EQ(error.kind, RemoteSaver::SaveError::Kind::agentError);
    EXPECT_STREQ(error.what(), "write refused: the remote file changed since it was opened");
  }
  EXPECT_EQ(readFile(path), saved);
}
