/*
 * Checks how a connection chooses its mode and when it gives it up. connect() starts an agent and
 * takes it if its version is high enough; otherwise it probes plain ssh and ends as sshOnly or
 * unreachable. Each attempt has a generation string, and a call that brings an outdated one must
 * change nothing. Folder questions, listers and providers then follow the mode that was reached.
 * The first tests run against a scripted host that counts what is asked of it, the fixture's tests
 * against a real ssh server and the real program.
 */
#include "Remote/ConnectionCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "Remote/AgentTransport.h"
#include "Remote/RemoteURL.h"
#include "TestProgramPaths.h"
#include "Remote/SSHByteProvider.h"
#include "Remote/SSHClient.h"
#include "support/SSHServer.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedAgent.h"
#include "support/ScriptedHost.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Keys for the request kinds in the scripted agent's count().
constexpr size_t kPing = 0, kOpen = 1, kClose = 8;
using State = ConnectionCoordinator::State;

// Takes the whole content in one range, which suits the few bytes used here.
std::string read(ContentProvider& provider) { return toString(provider.bytes({0, provider.byteCount()})); }

}  // namespace

TEST(ConnectionCoordinatorTest, AnAgentOfVersionTwoOrMoreIsTakenElsePlainSSHIsProbed) {
  struct Case {
    int64_t pong;
    bool plainSSHWorks;
    bool connected;
    RemoteMode mode;
    int probes;
  };
  // Versions 2 and 3 are taken with no probe, whatever plain ssh would answer. Version 1 costs one
  // probe, and its result decides between sshOnly and unreachable.
  for (const Case& c : {Case{2, false, true, RemoteMode::agent, 0}, Case{3, true, true, RemoteMode::agent, 0},
                        Case{1, true, true, RemoteMode::sshOnly, 1}, Case{1, false, false, RemoteMode::unreachable, 1}}) {
    SCOPED_TRACE("pong " + std::to_string(c.pong) + (c.plainSSHWorks ? ", ssh works" : ", ssh fails"));
    ScriptedHost host;
    host.pongVersion = c.pong;
    host.probeAnswer = c.plainSSHWorks;
    auto connection = host.make();
    EXPECT_EQ(connection->connect(), c.connected);
    EXPECT_EQ(connection->state(), c.connected ? State::connected : State::disconnected);
    EXPECT_EQ(connection->mode(), c.mode);
    EXPECT_EQ(host.probes, c.probes);
    EXPECT_EQ(host.agent().count(kPing), 1u);
    // An agent that is not taken is let go.
    EXPECT_EQ(host.agent().transport->isClosed(), c.mode != RemoteMode::agent);
    // Observers hear of changes only: a failed attempt that began disconnected tells them nothing.
    EXPECT_EQ(host.observed(), c.connected ? std::vector<State>{State::connected} : std::vector<State>{});
    // An unreachable host is not a launch error, because ssh itself did start.
    EXPECT_FALSE(connection->launchError());
  }
}

TEST(ConnectionCoordinatorTest, ALaunchFailureIsKeptAndNoPlainProbeRuns) {
  ScriptedHost host;
  host.launchFailure = "No such file or directory";
  // Were the probe to run in spite of the failed launch, this answer would turn the mode into
  // sshOnly and the checks below would notice.
  host.probeAnswer = true;
  auto connection = host.make();
  EXPECT_FALSE(connection->connect());
  EXPECT_EQ(connection->launchError(), "Could not launch SSH: No such file or directory");
  EXPECT_EQ(host.probes, 0);
  EXPECT_EQ(connection->mode(), RemoteMode::unreachable);
  // The next attempt starts without it.
  connection->beginConnectionAttempt();
  EXPECT_FALSE(connection->launchError());
}

TEST(ConnectionCoordinatorTest, AnOptionLikeHostOrAReplacedGenerationStartsNothing) {
  ScriptedHost host;
  host.probeAnswer = true;
  auto dashed = host.make("-oProxyCommand=touch /tmp/owned");
  EXPECT_FALSE(dashed->connect());

  auto connection = host.make();
  // The second call replaces the generation the first one returned, so connect() gets an outdated
  // string and must stop before it starts anything.
  const std::string replaced = connection->beginConnectionAttempt();
  connection->beginConnectionAttempt();
  EXPECT_FALSE(connection->connect(replaced));
  // Both connections come from the same host object, so these counts cover the dashed host as
  // well.
  EXPECT_EQ(host.transportsMade, 0);
  EXPECT_EQ(host.probes, 0);
}

// An attempt overtaken while ssh starts, or while the agent is asked, returns false and closes its
// transport; the newer attempt's result stands.
TEST(ConnectionCoordinatorTest, AnOvertakenAttemptClosesItsTransportAndTheNewerOneStands) {
  struct Case {
    const char* name;
    bool whileAskingTheAgent;
  };
  for (const Case& c : {Case{"while ssh starts", false}, Case{"while the agent is asked", true}}) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    auto connection = host.make();
    const std::string first = connection->beginConnectionAttempt();
    // Asked on the agent's thread, the newer attempt closes the first one's link before it is known
    // here: the test waits for it.
    std::promise<std::string> newerAttempt;
    // Runs in the middle of connect(first). The promise hands the new generation to the test, even
    // from another thread.
    auto overtake = [&] { newerAttempt.set_value(connection->beginConnectionAttempt()); };
    if (c.whileAskingTheAgent) {
      // This hook also runs for the requests of the second connect() below. The flag keeps
      // overtake to one run: a promise can be set only once, and another attempt would outdate the
      // newer generation. The flag is held by a shared pointer because a std::function must be
      // copyable and a once_flag is not.
      host.beforeAnswer = [&, once = std::make_shared<std::once_flag>()](const AgentRequest&) {
        std::call_once(*once, overtake);
      };
    } else {
      host.whileStarting = overtake;
    }
    EXPECT_FALSE(connection->connect(first));
    const std::string newer = newerAttempt.get_future().get();
    ASSERT_EQ(host.agentCount(), 1u);
    EXPECT_TRUE(host.agent().transport->isClosed());
    // The lost agent link must not be taken for a host without an agent: an overtaken attempt does
    // not go on to the plain probe.
    EXPECT_EQ(host.probes, 0);
    EXPECT_EQ(connection->state(), State::disconnected);

    EXPECT_TRUE(connection->connect(newer));
    EXPECT_EQ(connection->mode(), RemoteMode::agent);
    // agent() now gives the agent of the newer attempt; the one checked above was closed.
    EXPECT_FALSE(host.agent().transport->isClosed());
  }
}

TEST(ConnectionCoordinatorTest, DisconnectHonoursOnlyTheCurrentGenerationUnlessNoneIsGiven) {
  ScriptedHost host;
  auto connection = host.make();
  const std::string old = connection->beginConnectionAttempt();
  const std::string current = connection->beginConnectionAttempt();
  ASSERT_TRUE(connection->connect(current));

  // An outdated generation makes this do nothing, so a late clean-up for an old attempt cannot end
  // the connection that replaced it.
  connection->disconnect(old);
  EXPECT_EQ(connection->state(), State::connected);
  EXPECT_FALSE(host.agent().transport->isClosed());

  connection->disconnect(current);
  EXPECT_EQ(connection->state(), State::disconnected);
  EXPECT_EQ(connection->mode(), RemoteMode::unreachable);
  // Disconnecting also replaces the generation, so whoever still holds the old string can no
  // longer act on this connection.
  EXPECT_NE(connection->generation(), current);
  EXPECT_TRUE(host.agent().transport->isClosed());

  // Without a generation the call still works after a disconnect, so the caller need not begin an
  // attempt first.
  ASSERT_TRUE(connection->connect());
  connection->disconnect();
  connection->disconnect();
  EXPECT_EQ(connection->state(), State::disconnected);
  // Told once per disconnect of a connection, not of one that was already down.
  EXPECT_EQ(host.observed(),
            (std::vector<State>{State::connected, State::disconnected, State::connected, State::disconnected}));
}

TEST(ConnectionCoordinatorTest, FoldersAreToldByTheAgentsStatOrWithoutItByTheFolderProbe) {
  ScriptedHost host;
  auto connection = host.make();
  EXPECT_EQ(connection->isDirectory("/srv"), std::nullopt);  // not connected
  ASSERT_TRUE(connection->connect());
  EXPECT_EQ(connection->isDirectory("/srv"), true);
  EXPECT_EQ(connection->isDirectory("/srv/a.txt"), false);
  // A missing path gives no answer rather than false, which is kept for something that exists and
  // is not a folder.
  EXPECT_EQ(connection->isDirectory("/missing"), std::nullopt);
  auto lister = connection->directoryLister();
  ASSERT_TRUE(lister);
  auto entries = lister->entries(*RemoteURL::url("box", "/srv"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, *RemoteURL::url("box", "/srv/a.txt"));
  // With an agent the separate folder probe is not used at all.
  EXPECT_EQ(host.directoryProbes, 0);

  ScriptedHost plain;
  // Too old to be taken, so this host ends in sshOnly mode.
  plain.pongVersion = 1;
  plain.probeAnswer = true;
  plain.directoryAnswer = true;
  auto withoutAgent = plain.make();
  ASSERT_TRUE(withoutAgent->connect());
  EXPECT_EQ(withoutAgent->isDirectory("/srv"), true);
  // Changed while connected: the next question must reach the probe again instead of repeating the
  // earlier answer.
  plain.directoryAnswer = std::nullopt;
  EXPECT_EQ(withoutAgent->isDirectory("/srv"), std::nullopt);
  EXPECT_EQ(plain.directoryProbes, 2);
  // Listing folders needs the agent, so plain ssh offers no lister.
  EXPECT_EQ(withoutAgent->directoryLister(), nullptr);
}

TEST(ConnectionCoordinatorTest, ProvidersOpenInTheCurrentModeAndNeverAfterADisconnect) {
  ScriptedHost host;
  auto connection = host.make();
  EXPECT_EQ(connection->openProvider("/srv/a.txt", std::nullopt), nullptr);
  ASSERT_TRUE(connection->connect());
  auto provider = connection->openProvider("/srv/a.txt", std::nullopt);
  ASSERT_TRUE(provider);
  EXPECT_EQ(read(*provider), "alpha\n");
  // A mode given by the caller must match the current one; it does not switch the connection. So
  // agent opens the file here and sshOnly gives null.
  EXPECT_EQ(connection->openProvider("/srv/a.txt", RemoteMode::agent) != nullptr, true);
  EXPECT_EQ(connection->openProvider("/srv/a.txt", RemoteMode::sshOnly), nullptr);
  EXPECT_EQ(connection->openProvider("/missing", std::nullopt), nullptr);

  // A file the agent reports with a negative size is closed again at once.
  host.override = [](const AgentRequest& request) -> std::optional<AgentResponse> {
    // Only the opening is replaced. An empty result leaves the request to the scripted agent's
    // usual answer.
    if (std::get_if<AgentRequest::Open>(&request.value)) return AgentResponse::opened(7, -1, "identity");
    return std::nullopt;
  };
  // Earlier providers may have closed handles of their own, so the check is on the increase.
  const size_t closes = host.agent().count(kClose);
  EXPECT_EQ(connection->openProvider("/srv/a.txt", std::nullopt), nullptr);
  // The agent did hand out handle 7, so it must be given back although no provider came of it.
  EXPECT_EQ(host.agent().count(kClose), closes + 1);
  host.override = nullptr;

  // Disconnected while the file was being opened: nothing comes back.
  host.beforeAnswer = [&, once = std::make_shared<std::once_flag>()](const AgentRequest& request) {
    // A read comes after the file was opened, so the disconnect falls inside openProvider(),
    // between the agent's first answer and the return.
    if (std::get_if<AgentRequest::ReadRange>(&request.value)) std::call_once(*once, [&] { connection->disconnect(); });
  };
  EXPECT_EQ(connection->openProvider("/srv/a.txt", std::nullopt), nullptr);
  // This time the connection is already down before the call.
  EXPECT_EQ(connection->openProvider("/srv/a.txt", std::nullopt), nullptr);
  EXPECT_GE(host.agent().count(kOpen), 3u);

  ScriptedHost plain;
  plain.pongVersion = 0;
  plain.probeAnswer = true;
  auto withoutAgent = plain.make();
  ASSERT_TRUE(withoutAgent->connect());
  auto fallback = withoutAgent->openProvider("/srv/a.txt", std::nullopt);
  ASSERT_TRUE(fallback);
  // The caller reads the same content without knowing which mode served it.
  EXPECT_EQ(read(*fallback), "alpha\n");
}

namespace {

// Runs against a real ssh server, with a fresh folder for each test. The probe closure made here
// points back at the fixture, so a connection must not be used after its test has ended.
class ConnectionCoordinatorSSHTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server = SSHServer::start(QUARN_BINARY, &whyNot);
    // Skipping in SetUp() keeps the test body from running, so the tests can use server without
    // checking it.
    if (!server) GTEST_SKIP() << whyNot;
  }

  // A connection through the fixture's ssh, counting the plain probes.
  std::shared_ptr<ConnectionCoordinator> connection(const std::string& agentPath, const std::string& ssh = {}) {
    ConnectionCoordinator::Closures closures = ConnectionCoordinator::sshClosures(ssh.empty() ? server->sshExecutable() : ssh);
    // The capture copies the original probe before the assignment replaces it. Taking closures by
    // reference instead would make the new probe call itself.
    closures.probeSSH = [this, probe = closures.probeSSH](const std::string& host) {
      ++probes;
      return probe(host);
    };
    return std::make_shared<ConnectionCoordinator>(server->host(), agentPath, closures);
  }

  std::unique_ptr<SSHServer> server;
  TempDir dir;
  // Atomic, so the count holds whichever thread runs the probe.
  std::atomic<int> probes{0};
};

}  // namespace

TEST_F(ConnectionCoordinatorSSHTest, WithQuarnOnTheHostsPathTheAgentServesFoldersAndFiles) {
  std::filesystem::create_directory(dir / "logs");
  writeFile(dir / "logs" / "app.log", "started\nstopped\n");
  auto host = connection("quarn");
  ASSERT_TRUE(host->connect());
  EXPECT_EQ(host->mode(), RemoteMode::agent);
  // The agent was taken, so plain ssh was never tried.
  EXPECT_EQ(probes, 0);
  EXPECT_EQ(host->isDirectory((dir / "logs").string()), true);
  EXPECT_EQ(host->isDirectory((dir / "logs" / "app.log").string()), false);
  auto lister = host->directoryLister();
  ASSERT_TRUE(lister);
  auto entries = lister->entries(*RemoteURL::url(server->host(), (dir / "logs").string()));
  ASSERT_EQ(entries.size(), 1u);
  // The lister gives full URLs, with the host and the parent folder, not bare names.
  EXPECT_EQ(entries[0].url, *RemoteURL::url(server->host(), (dir / "logs" / "app.log").string()));
  auto provider = host->openProvider((dir / "logs" / "app.log").string(), std::nullopt);
  ASSERT_TRUE(provider);
  EXPECT_EQ(read(*provider), "started\nstopped\n");
  host->disconnect();
  EXPECT_EQ(host->openProvider((dir / "logs" / "app.log").string(), std::nullopt), nullptr);
}

// Without an agent the folder probe runs in the host's shell: whatever the path holds stays one
// word there, and nothing in it runs.
TEST_F(ConnectionCoordinatorSSHTest, WithoutTheAgentTheFolderProbeKeepsAnyPathOneWord) {
  // ssh starts and logs in, but the host has no such command. That leads to the plain probe,
  // unlike an ssh that cannot be started at all.
  auto host = connection("quarn-not-installed");
  ASSERT_TRUE(host->connect());
  EXPECT_EQ(host->mode(), RemoteMode::sshOnly);
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(host->directoryLister(), nullptr);

  // Were any of these read by the shell, the echo would claim a folder.
  for (const std::string name : {"it's here", "$(echo quarn-dir)", "`echo quarn-dir`", "x; echo quarn-dir; y",
                                  "two\nlines 'echo quarn-dir'", "\"quoted\" && echo quarn-dir"}) {
    SCOPED_TRACE(name);
    // Each name is used twice, for a folder and for a file, so both answers are checked with the
    // same special characters.
    const std::filesystem::path folder = dir / ("folder " + name);
    std::filesystem::create_directory(folder);
    writeFile(dir / name, "x");
    EXPECT_EQ(host->isDirectory(folder.string()), true);
    // The telling case: for "x; echo quarn-dir; y" a shell that split the path would run the echo
    // and turn this false into true.
    EXPECT_EQ(host->isDirectory((dir / name).string()), false);
  }
  // Files open through plain ssh too.
  auto provider = host->openProvider((dir / "it's here").string(), std::nullopt);
  ASSERT_TRUE(provider);
  EXPECT_EQ(read(*provider), "x");
}

TEST_F(ConnectionCoordinatorSSHTest, AMissingSSHExecutableIsALaunchErrorAndNoProbeRuns) {
  auto host = connection("quarn", (dir / "no-such-ssh").string());
  EXPECT_FALSE(host->connect());
  ASSERT_TRUE(host->launchError());
  EXPECT_TRUE(host->launchError()->starts_with("Could not launch SSH: ")) << *host->launchError();
  // The rest of the message is the system's own text, so the test asks only that there is some.
  EXPECT_GT(host->launchError()->size(), std::string("Could not launch SSH: ").size());
  EXPECT_EQ(probes, 0);
}

// A user without ~/.ssh (a service account, a fresh machine): ssh shares one connection per host
// through a socket in the program's private runtime folder, with the agent and without it.
TEST_F(ConnectionCoordinatorSSHTest, AUserWithoutAnSSHFolderConnectsThroughASocketInTheRuntimeFolder) {
  TempDir runtime;
  ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", runtime.path().string());
  std::string whyNot;
  // The ssh given back works for a user whose home folder does not exist.
  const std::optional<std::string> ssh = server->sharingSSHExecutable(dir / "no home", &whyNot);
  if (!ssh) GTEST_SKIP() << whyNot;
  writeFile(dir / "a.txt", "alpha\n");

  std::unique_ptr<SSHServer> plain = SSHServer::start("", &whyNot);
  // Required rather than skipped: the fixture's server did start, so a second one is expected to
  // start as well.
  ASSERT_TRUE(plain) << whyNot;
  const std::optional<std::string> plainSSH = plain->sharingSSHExecutable(dir / "no home", &whyNot);
  ASSERT_TRUE(plainSSH) << whyNot;
  struct Case {
    const char* name;
    SSHServer& server;
    std::string ssh;
    RemoteMode mode;
  };
  for (const Case& c : {Case{"agent", *server, *ssh, RemoteMode::agent},
                        Case{"without the agent", *plain, *plainSSH, RemoteMode::sshOnly}}) {
    SCOPED_TRACE(c.name);
    auto host =
        std::make_shared<ConnectionCoordinator>(c.server.host(), "quarn", ConnectionCoordinator::sshClosures(c.ssh));
    ASSERT_TRUE(host->connect());
    EXPECT_EQ(host->mode(), c.mode);
    auto provider = host->openProvider((dir / "a.txt").string(), std::nullopt);
    ASSERT_TRUE(provider);
    EXPECT_EQ(read(*provider), "alpha\n");
    // Connecting must not have created the missing home folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "no home"));
    // The shared connection's socket, which outlives the run by a minute: ended now.
    size_t sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(runtime / "quarn"))
      if (entry.path().filename().string().starts_with("ssh-") && entry.is_socket()) ++sockets;
    // Starting the connection and opening the file are separate uses of ssh, yet they leave a
    // single socket, so they shared one connection.
    EXPECT_EQ(sockets, 1u);
    host->disconnect();
    // The same options give the same socket path, which is how ssh finds the shared connection it
    // is told to end. The environment set above must still be in force for that. A socket left
    // over would be counted in the next case.
    std::vector<std::string> exit = SSHClient::sharedOptions();
    exit.insert(exit.end(), {"-O", "exit", c.server.host()});
    SSHByteProvider::spawnSSH(exit, c.ssh);
  }
}
