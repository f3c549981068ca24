// The agent reached the way the application reaches it: through ssh, here a real OpenSSH server
// on the loopback interface.
#include <gtest/gtest.h>

#include <filesystem>

#include "Encoding/Base64.h"
#include "Remote/AgentTransport.h"
#include "TestProgramPaths.h"
#include "support/SSHServer.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Each test gets a fixture object and so a server of its own, which goes away with the fixture.
// Where no server can be started the tests are skipped with the reason instead of failing, and the
// test bodies may use the server without checking it.
class AgentTransportSSHTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server = SSHServer::start(QUARN_BINARY, &whyNot);
    if (!server) GTEST_SKIP() << whyNot;
  }
  std::unique_ptr<SSHServer> server;
};

}  // namespace

TEST_F(AgentTransportSSHTest, OpensIndexesSearchesAndWritesAFileOverSSH) {
  TempDir dir;
  const std::string path = (dir / "remote.log").string();
  std::string content;
  for (int i = 0; i < 40000; ++i) content += "entry " + std::to_string(i) + (i % 1000 == 7 ? " ERROR\n" : " ok\n");
  writeFile(path, content);

  auto transport = AgentTransport::launch(server->host(), "quarn", server->sshExecutable());
  ASSERT_EQ(transport->request(AgentRequest::ping(2), AgentTransport::kPingTimeout), AgentResponse::pong(2));
  auto opened = transport->request(AgentRequest::open(path), AgentTransport::kRequestTimeout);
  // Stops the test here when the open failed, since the next line reads through the pointer
  // without a check.
  ASSERT_TRUE(opened.as<AgentResponse::Opened>()) << opened.errorMessage().value_or("");
  const int64_t handle = opened.as<AgentResponse::Opened>()->handle;
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(opened.as<AgentResponse::Opened>()->byteCount, int64_t(content.size()));

  std::vector<int64_t> starts;
  int messages = 0;
  // Packed, as the client asks.
  const AgentRequest index = AgentRequest::indexLines(handle, LineStartForm::packed);
  transport->stream(index, AgentTransport::kStreamTimeout, [&](const AgentResponse& r) {
    auto* progress = r.as<AgentResponse::IndexProgress>();
    // Leaves only the callback, not the test; the message and line counts below then catch what is
    // missing.
    ASSERT_TRUE(progress) << r.errorMessage().value_or("");
    EXPECT_EQ(progress->form, LineStartForm::packed);
    ++messages;
    starts.insert(starts.end(), progress->lineStarts.begin(), progress->lineStarts.end());
  });
  // The text is 589,010 bytes, which has to fit into one index chunk for a single message to be
  // right.
  EXPECT_EQ(messages, 1);
  // One start for each of the 40,000 newlines, plus the 0 of the first line.
  ASSERT_EQ(starts.size(), 40001u);
  EXPECT_EQ(starts.back(), int64_t(content.size()));

  std::vector<int64_t> errors;
  bool done = false;
  transport->stream(AgentRequest::search(handle, "error", 0, int64_t(content.size()), false, true),
                    AgentTransport::kStreamTimeout, [&](const AgentResponse& r) {
                      if (auto* match = r.as<AgentResponse::Match>()) errors.push_back(match->start);
                      if (r.as<AgentResponse::SearchDone>()) done = true;
                    });
  EXPECT_TRUE(done);
  ASSERT_EQ(errors.size(), 40u);
  EXPECT_EQ(content.substr(size_t(errors[0]), 5), "ERROR");

  std::string replacement = "entry 7 FIXED\n";
  // Lines count from 0, so starts[7] is where "entry 7 ERROR" begins. Seven lines of 11 bytes come
  // before it, which puts it at 77, and the next line at 91.
  int64_t line7 = starts[7], line8 = starts[8];
  std::vector<PlanPiece> plan = {{std::vector<int64_t>{0, line7}, std::nullopt},
                                 {std::nullopt, Base64::encode(toBytes(replacement))},
                                 {std::vector<int64_t>{line8, int64_t(content.size()) - line8}, std::nullopt}};
  EXPECT_EQ(transport->request(AgentRequest::write(handle, path, plan), AgentTransport::kWriteTimeout),
            AgentResponse::ok());
  std::string expected = content.substr(0, size_t(line7)) + replacement + content.substr(size_t(line8));
  EXPECT_EQ(readFile(path), expected);
  // The old handle still reads the file it opened, and says so.
  EXPECT_EQ(transport->request(AgentRequest::readRange(handle, line7, 13), AgentTransport::kRequestTimeout),
            AgentResponse::bytes(Base64::encode(toBytes("entry 7 ERROR")), opened.as<AgentResponse::Opened>()->identity,
                                 int64_t(content.size())));
  EXPECT_EQ(transport->request(AgentRequest::close(handle), AgentTransport::kRequestTimeout), AgentResponse::ok());

  // Closing ends ssh, which is reaped.
  auto process = transport->process();
  // The process was fetched first so that it can still be asked after the transport has closed. If
  // closing did not end ssh, the wait below would not return.
  transport->close();
  process->waitForExit();
  EXPECT_FALSE(process->isRunning());
}

TEST_F(AgentTransportSSHTest, ProbeSucceedsAndAMissingAgentEndsTheLink) {
  auto probe = ChildProcess::spawn(server->sshExecutable(), AgentTransport::sshProbeArguments(server->host()));
  EXPECT_EQ(probe->waitForExit(), 0);

  // A host where the agent path names nothing: ssh ends, and so does every request.
  auto transport = AgentTransport::launch(server->host(), "no-such-agent", server->sshExecutable());
  // The request was still waiting when the link ended, and it gets an error answer rather than
  // running into its timeout.
  EXPECT_EQ(transport->request(AgentRequest::ping(2), AgentTransport::kPingTimeout),
            AgentResponse::error("connection closed"));
  EXPECT_TRUE(transport->isClosed());
}
