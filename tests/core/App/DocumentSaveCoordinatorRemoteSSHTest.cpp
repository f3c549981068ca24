// Remote saves against a real sshd on loopback, with the program as the host's agent or without
// one: a file changed on the host is never overwritten, and a save whose connection is cut before
// the host answered says that its outcome is unknown, shows the connection as lost, and the next
// Save connects anew.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "App/DocumentSaveCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/AgentCore.h"
#include "Remote/RemoteContentProvider.h"
#include "Remote/SSHByteProvider.h"
#include "TestProgramPaths.h"
#include "support/Patience.h"
#include "support/SSHServer.h"
#include "support/SaveHosts.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Waits (stepping on this thread, the main queue running) until the condition holds.
bool eventually(const std::function<bool()>& condition) { return MainQueue::runUntil(condition, kPatience); }

class DocumentSaveCoordinatorRemoteSSHTest : public ::testing::TestWithParam<bool> {
 protected:
  bool withAgent() const { return GetParam(); }

  void SetUp() override {
    // Uploads are staged in the private temporary folder, here inside this test's folder.
    fs::create_directory(dir_ / "tmp");
    environment_.set("TMPDIR", (dir_ / "tmp").string());
    std::string whyNot;
    server_ = SSHServer::start(withAgent() ? QUARN_BINARY : "", &whyNot);
    if (!server_) GTEST_SKIP() << whyNot;
    file_ = dir_ / "remote.txt";
    writeFile(file_, "hello host\n");
  }

  // Connects through the ssh executable, opens the host's file as the window does and types in it.
  void open(const std::string& ssh = {}) {
    connection_ = std::make_shared<ConnectionCoordinator>(
        server_->host(), "quarn", ConnectionCoordinator::sshClosures(ssh.empty() ? server_->sshExecutable() : ssh));
    ASSERT_TRUE(connection_->connect());
    ASSERT_EQ(connection_->mode(), withAgent() ? RemoteMode::agent : RemoteMode::sshOnly);
    std::shared_ptr<ContentProvider> provider = connection_->openProvider(file_.string(), std::nullopt);
    ASSERT_NE(provider, nullptr);
    rig_.openProvider(provider, std::nullopt);
    rig_.coordinator->uploadWithoutAgent = SSHByteProvider::uploader(server_->sshExecutable());
    rig_.buffer().insert("edited ", 0);
    rig_.host->unsavedChanges = true;
  }
  RemoteDocumentContext context() const {
    return {connection_, file_.string(), withAgent() ? RemoteMode::agent : RemoteMode::sshOnly, server_->host()};
  }
  // Starts a save; its outcome arrives in the optional.
  void startSave(std::optional<RemoteSaveOutcome>& outcome) {
    rig_.coordinator->saveRemote(context(), [&outcome](const RemoteSaveOutcome& got) { outcome = got; });
  }

  void signalAll(const std::vector<pid_t>& processes, int signal) {
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) ::kill(pid, signal);
  }
  // Ends the session of every connection open now, as a dropped network would.
  void cutConnections() { signalAll(server_->sessionProcesses(), SIGKILL); }

  // The save came back unknown: the document stays edited and nothing is pending.
  void expectOutcomeUnknown(const RemoteSaveOutcome& outcome) {
    EXPECT_EQ(outcome, RemoteSaveOutcome::linkLost());
    EXPECT_TRUE(connection_->isLost());
    EXPECT_TRUE(rig_.buffer().isDirty());
    EXPECT_FALSE(rig_.coordinator->needsRebaseline());
    EXPECT_FALSE(rig_.buffer().explicitLock);
  }

  TempDir dir_;
  ScopedEnvironment environment_;
  std::unique_ptr<SSHServer> server_;
  fs::path file_;
  std::shared_ptr<ConnectionCoordinator> connection_;
  SaveRig rig_;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(AgentOrNot, DocumentSaveCoordinatorRemoteSSHTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "agent" : "withoutAgent"; });

// Another program appends to the file on the host after it was opened: Save refuses, in the same
// words with or without the agent, and the host keeps its change.
TEST_P(DocumentSaveCoordinatorRemoteSSHTest, AFileChangedOnTheHostSinceItWasOpenedIsNeverOverwritten) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(runShell("echo x >> '" + file_.string() + "'"), 0);
  EXPECT_EQ(rig_.saveRemote(context()), RemoteSaveOutcome::failed(AgentCore::kChangedSinceOpened));
  EXPECT_EQ(readFile(file_), "hello host\nx\n");
  EXPECT_TRUE(rig_.buffer().isDirty());
  EXPECT_FALSE(rig_.coordinator->needsRebaseline());
  EXPECT_FALSE(connection_->isLost());
}

// A file opened through a symbolic link: Save refuses it for what it is, a link that an atomic save
// cannot replace, in the same words with or without the agent (never as a change the file did not
// have), and the link and the file it leads to stay as they were.
TEST_P(DocumentSaveCoordinatorRemoteSSHTest, AFileOpenedThroughALinkIsRefusedInTheSameTrueWords) {
  const fs::path target = file_;
  file_ = dir_ / "link.txt";
  fs::create_symlink(target, file_);
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(rig_.saveRemote(context()), RemoteSaveOutcome::failed(AgentCore::notRegularFileRefusal()));
  EXPECT_EQ(AgentCore::notRegularFileRefusal(),
            "write failed: Atomic save requires a regular file, not a symlink or device. Use Save As with the real "
            "target path.");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(fs::read_symlink(file_), target);
  EXPECT_EQ(readFile(target), "hello host\n");
  EXPECT_TRUE(rig_.buffer().isDirty());
  EXPECT_FALSE(rig_.coordinator->needsRebaseline());
  EXPECT_FALSE(connection_->isLost());
}

// A file larger than the pages the document keeps, changed on the host after it was opened: Save
// refuses in the agent's words after one look at the file, before any page of it is read again, and
// the host keeps what the other program left.
TEST_P(DocumentSaveCoordinatorRemoteSSHTest, ALargeFileChangedOnTheHostIsRefusedBeforeItsPagesAreReadAgain) {
  // A quarter more pages than a document keeps: without the agent each is an ssh run at every
  // opening, which a loaded machine starts slowly.
  static_assert(SSHByteProvider::kMaxPages == RemoteContentProvider::kMaxPages &&
                SSHByteProvider::kPageSize == RemoteContentProvider::kPageSize);
  const Bytes content =
      randomBytes(size_t(SSHByteProvider::kMaxPages * 5 / 4) * size_t(SSHByteProvider::kPageSize), 11);
  struct Change {
    const char* name;
    std::string command;  // run on the host, on the file
  };
  const Change changes[] = {
      {"appended to", "echo more >> \"$f\""},
      {"cut short", "truncate -s -2 \"$f\""},
      {"replaced by a file of the same size", "cp \"$f\" \"$f.new\" && mv \"$f.new\" \"$f\""},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    writeFile(file_, content);
    ASSERT_NO_FATAL_FAILURE(open());
    const fs::path pageRuns = dir_ / (std::string("dd runs ") + change.name);
    server_->addHostTool("dd", "echo run >> '" + pageRuns.string() + "'\nexec \"$real\" \"$@\"");
    ASSERT_EQ(runShell("f='" + file_.string() + "'; " + change.command), 0);
    const Bytes changed = toBytes(readFile(file_));

    EXPECT_EQ(rig_.saveRemote(context()), RemoteSaveOutcome::failed(AgentCore::kChangedSinceOpened));
    EXPECT_EQ(toBytes(readFile(file_)), changed);
    EXPECT_FALSE(fs::exists(pageRuns));
    EXPECT_TRUE(rig_.buffer().isDirty());
    EXPECT_FALSE(rig_.coordinator->needsRebaseline());
    server_->addHostTool("dd", "exec \"$real\" \"$@\"");
  }
}

// The connection is cut while the host holds the request back: the host never gets the new
// content. The save cannot know that; the next Save connects anew and writes it.
TEST_P(DocumentSaveCoordinatorRemoteSSHTest, ASaveCutBeforeTheHostWroteIsUnknownAndTheNextSaveConnectsAnew) {
  const fs::path sent = dir_ / "sent";
  const fs::path release = dir_ / "release";
  if (withAgent()) {
    // Every byte to the agent is noted once ssh has it; the agent is stopped before it can read.
    ASSERT_NO_FATAL_FAILURE(open(server_->recordingSSHExecutable(sent)));
    signalAll(server_->agentProcesses(), SIGSTOP);
  } else {
    // The upload's script waits, once, before it reads what ssh brings, and then goes down with the
    // connection: the bytes ssh may have brought meanwhile never reach the file.
    server_->addHostTool("cat", "if [ ! -e '" + sent.string() + "' ]; then touch '" + sent.string() +
                                    "'; while [ ! -e '" + release.string() +
                                    "' ]; do sleep 0.05; done; exit 1; fi\n"
                                    "exec \"$real\" \"$@\"");
    ASSERT_NO_FATAL_FAILURE(open());
  }
  std::optional<RemoteSaveOutcome> outcome;
  startSave(outcome);
  if (withAgent()) {
    ASSERT_TRUE(eventually([&] { return fs::exists(sent) && readFile(sent).find("\"plan\"") != std::string::npos; }));
  } else {
    ASSERT_TRUE(eventually([&] { return fs::exists(sent); }));
  }
  // Once their sessions are gone the agents are nobody's descendants: taken before the cut.
  const std::vector<pid_t> agents = server_->agentProcesses();
  cutConnections();
  if (withAgent()) signalAll(agents, SIGKILL);
  writeFile(release, "");
  ASSERT_TRUE(waitForOutcome([&] { return outcome.has_value(); }));
  expectOutcomeUnknown(*outcome);
  EXPECT_EQ(readFile(file_), "hello host\n");

  const RemoteSaveOutcome again = rig_.saveRemote(context());
  EXPECT_EQ(again, RemoteSaveOutcome::saved(rig_.session->provider));
  EXPECT_EQ(readFile(file_), "edited hello host\n");
  EXPECT_FALSE(connection_->isLost());
  EXPECT_FALSE(rig_.buffer().isDirty());
}

namespace {

// A host without the agent whose file is open in the rig, edited with "edited " at its start, its
// uploads staged in the test's own temporary folder.
struct HostWithoutAgent {
  HostWithoutAgent() {
    fs::create_directory(dir / "tmp");
    environment.set("TMPDIR", (dir / "tmp").string());
    server = SSHServer::start("", &whyNot);
  }
  void open(const fs::path& opened) {
    file = opened;
    connection = std::make_shared<ConnectionCoordinator>(
        server->host(), "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
    ASSERT_TRUE(connection->connect());
    ASSERT_EQ(connection->mode(), RemoteMode::sshOnly);
    rig.openProvider(connection->openProvider(file.string(), std::nullopt), std::nullopt);
    rig.coordinator->uploadWithoutAgent = SSHByteProvider::uploader(server->sshExecutable());
    rig.buffer().insert("edited ", 0);
    rig.host->unsavedChanges = true;
  }
  RemoteDocumentContext context() const { return {connection, file.string(), RemoteMode::sshOnly, server->host()}; }

  TempDir dir;
  ScopedEnvironment environment;
  std::string whyNot;
  std::unique_ptr<SSHServer> server;
  fs::path file;
  std::shared_ptr<ConnectionCoordinator> connection;
  SaveRig rig;
};

}  // namespace

// The connection is cut after the host has the bytes, while its script still runs: the host
// finishes the save, the program cannot know it, and the next Save finds a file that is no longer
// the one the document was opened from.
TEST(DocumentSaveCoordinatorRemoteCutTest, ASaveTheHostFinishedAfterTheCutIsUnknownAndNotWrittenAgain) {
  HostWithoutAgent host;
  if (!host.server) GTEST_SKIP() << host.whyNot;
  const fs::path& dir = host.dir.path();
  SSHServer& server = *host.server;
  const fs::path file = dir / "remote.txt";
  writeFile(file, "hello host\n");
  const fs::path waiting = dir / "waiting";
  const fs::path release = dir / "release";
  // The script's final rename waits until the test lets it go.
  server.addHostTool("mv", "touch '" + waiting.string() + "'\nwhile [ ! -e '" + release.string() +
                               "' ]; do sleep 0.05; done\nexec \"$real\" \"$@\"");
  ASSERT_NO_FATAL_FAILURE(host.open(file));
  SaveRig& rig = host.rig;
  ConnectionCoordinator& connection = *host.connection;
  const RemoteDocumentContext context = host.context();

  std::optional<RemoteSaveOutcome> outcome;
  rig.coordinator->saveRemote(context, [&](const RemoteSaveOutcome& got) { outcome = got; });
  ASSERT_TRUE(eventually([&] { return fs::exists(waiting); }));
  for (pid_t pid : server.sessionProcesses()) ::kill(pid, SIGKILL);
  writeFile(release, "");
  ASSERT_TRUE(waitForOutcome([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, RemoteSaveOutcome::linkLost());
  EXPECT_TRUE(connection.isLost());
  EXPECT_TRUE(rig.buffer().isDirty());
  // The host finished on its own, whole.
  ASSERT_TRUE(eventually([&] { return readFile(file) == "edited hello host\n"; }));

  EXPECT_EQ(rig.saveRemote(context), RemoteSaveOutcome::failed(AgentCore::kChangedSinceOpened));
  EXPECT_EQ(readFile(file), "edited hello host\n");
  EXPECT_FALSE(connection.isLost());
  EXPECT_TRUE(rig.buffer().isDirty());
}

// What an agent killed in the middle of a save left beside the file (its staging folder, which no
// running save holds any more) goes with the next save through the agent.
TEST(DocumentSaveCoordinatorRemoteCutTest, TheAgentRemovesTheStagingAKilledSaveLeftBesideTheFile) {
  TempDir dir;
  std::string whyNot;
  auto server = SSHServer::start(QUARN_BINARY, &whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  const fs::path file = dir / "remote.txt";
  writeFile(file, "hello host\n");
  const fs::path leftover = dir / ".quarn-save-0F8A1C2E-5B3D-4E6F-9A7B-8C9D0E1F2A3B";
  fs::create_directory(leftover);
  writeFile(leftover / "contents", std::string(100'000, 'x'));
  ASSERT_EQ(runShell("touch -d '2 hours ago' '" + leftover.string() + "'"), 0);

  auto connection = std::make_shared<ConnectionCoordinator>(
      server->host(), "quarn", ConnectionCoordinator::sshClosures(server->sshExecutable()));
  ASSERT_TRUE(connection->connect());
  SaveRig rig;
  rig.openProvider(connection->openProvider(file.string(), std::nullopt), std::nullopt);
  rig.buffer().insert("edited ", 0);
  rig.host->unsavedChanges = true;
  const RemoteSaveOutcome outcome = rig.saveRemote({connection, file.string(), RemoteMode::agent, server->host()});
  EXPECT_EQ(outcome, RemoteSaveOutcome::saved(rig.session->provider));
  EXPECT_EQ(readFile(file), "edited hello host\n");
  EXPECT_FALSE(fs::exists(leftover));
}

// A save without the agent stages the whole document, reading its unchanged bytes from the host,
// then sends it: the progress of both steps reaches the main queue as it happens, each step
// climbing to the document's size, and the sending while the host still takes the bytes.
TEST(DocumentSaveCoordinatorRemoteProgressTest, ASaveWithoutTheAgentReportsHowFarItsStagingAndUploadHaveCome) {
  HostWithoutAgent host;
  if (!host.server) GTEST_SKIP() << host.whyNot;
  const fs::path file = host.dir / "remote.bin";
  const Bytes content = randomBytes(16 * 1024 * 1024, 12);
  writeFile(file, content);
  const fs::path release = host.dir / "release";
  // The script's copy of its input waits until the test lets it go: ssh stops taking the file once
  // the connection's window is full, well before its end.
  host.server->addHostTool(
      "cat", "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\nexec \"$real\" \"$@\"");
  ASSERT_NO_FATAL_FAILURE(host.open(file));
  SaveRig& rig = host.rig;
  const int64_t total = int64_t(content.size()) + 7;

  std::vector<RemoteSaveProgress> reports;
  std::optional<RemoteSaveOutcome> outcome;
  rig.coordinator->saveRemote(
      host.context(), [&](const RemoteSaveOutcome& got) { outcome = got; }, {},
      [&](const RemoteSaveProgress& progress) {
        EXPECT_TRUE(MainQueue::isMainThread());
        reports.push_back(progress);
      });
  using Step = RemoteSaveProgress::Step;
  const auto sent = [&] {
    return !reports.empty() && reports.back().step == Step::sending && reports.back().done > 0;
  };
  ASSERT_TRUE(waitForOutcome([&] { return sent() || outcome.has_value(); }));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_LT(reports.back().done, total);
  writeFile(release, "");
  ASSERT_TRUE(waitForOutcome([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, RemoteSaveOutcome::saved(rig.session->provider));
  Bytes saved = toBytes("edited ");
  saved.insert(saved.end(), content.begin(), content.end());
  EXPECT_EQ(toBytes(readFile(file)), saved);

  // Staging first, chunk by chunk, then sending; each climbs to the whole document.
  const auto firstSending = std::find_if(reports.begin(), reports.end(),
                                         [](const RemoteSaveProgress& report) { return report.step == Step::sending; });
  ASSERT_NE(firstSending, reports.end());
  EXPECT_GE(firstSending - reports.begin(), 4);
  EXPECT_TRUE(std::all_of(firstSending, reports.end(),
                          [](const RemoteSaveProgress& report) { return report.step == Step::sending; }));
  for (auto report = reports.begin(); report != reports.end(); ++report) {
    EXPECT_EQ(report->total, total);
    EXPECT_GT(report->done, 0);
    if (report != reports.begin() && report != firstSending) {
      EXPECT_GT(report->done, (report - 1)->done);
    }
  }
  EXPECT_EQ((firstSending - 1)->done, total);
  EXPECT_EQ(reports.back(), (RemoteSaveProgress{Step::sending, total, total}));
}
