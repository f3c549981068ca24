/*
 * Drives a RemoteSessionCoordinator through the callbacks it is given, so connecting, pooling,
 * releasing and failing are checked by what it opens and which alerts it shows. Sessions plugs in
 * a scripted host and recording callbacks; its open and connect helpers start an attempt and run
 * the main queue until the outcome arrives. Part of the work is done on a pool and its result is
 * delivered on the main queue, so a test that leaves the main queue idle can change the state
 * before a result lands. The last test runs the same path over a real ssh server.
 */
#include "Remote/RemoteSessionCoordinator.h"

#include <gtest/gtest.h>

#include <thread>

#include "Remote/AgentTransport.h"
#include "Remote/RemoteURL.h"
#include "TestProgramPaths.h"
#include "platform/Dispatch.h"
#include "support/SSHServer.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
using Outcome = RemoteSessionCoordinator::Outcome;

namespace {

// Passed to the scripted agent's `count`, which tells how many requests of that kind have reached
// it; the tests use this to see how far the pool's work has got.
constexpr size_t kOpen = 1, kRead = 4, kClose = 8;

// The application's remote sessions over scripted hosts: what they open is recorded, every
// connection made is kept, and outcomes are awaited on the main queue.
struct Sessions {
  // The callbacks capture `this`, so a Sessions must stay at the address where it was built: a
  // copy or a moved object would leave them writing to the old one.
  Sessions() {
    sessions->makeConnection = [this](const std::string& name) {
      // Recorded before it is returned, so `made` has a connection even when its attempt fails and
      // it never enters the pool.
      made.push_back(host.make(name));
      return made.back();
    };
    sessions->openDocument = [this](std::shared_ptr<ContentProvider> provider, const RemoteDocumentContext& context) {
      documents.emplace_back(std::move(provider), context);
    };
    sessions->openFolder = [this](const std::filesystem::path& url, std::shared_ptr<DirectoryLister> lister) {
      folders.emplace_back(url, std::move(lister));
    };
    sessions->prompter = [this] { return &prompter; };
    sessions->hostSuggestions = [] { return std::vector<std::string>{"web", "db"}; };
  }

  // Returns only once the outcome is in. Tests that need to act in the middle of an attempt call
  // `openFile` themselves instead.
  Outcome open(const std::string& url) {
    std::optional<Outcome> outcome;
    sessions->openFile(url, [&](Outcome got) { outcome = got; });
    return await(outcome);
  }
  Outcome connect(const std::string& name, const std::string& path) {
    std::optional<Outcome> outcome;
    sessions->connect(name, path, [&](Outcome got) { outcome = got; });
    return await(outcome);
  }
  static Outcome await(std::optional<Outcome>& outcome) {
    // A timeout is recorded as a test failure here. The `cancelled` returned afterwards only lets
    // the caller go on, so a test that expects `cancelled` cannot pass by timing out.
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 30s));
    return outcome.value_or(Outcome::cancelled);
  }
  // Lets the main queue run until the condition holds.
  static bool until(const std::function<bool()>& condition) { return MainQueue::runUntil(condition, 30s); }
  // Waits for the pool without running the main queue.
  static bool offTheMainQueue(const std::function<bool()>& condition) {
    // Sleeps 1 ms up to 30,000 times, so gives up after 30 s or more. Because this thread sleeps,
    // a result posted to the main queue stays undelivered, which the stale result test depends on.
    for (int turn = 0; turn < 30'000 && !condition(); ++turn) std::this_thread::sleep_for(1ms);
    return condition();
  }
  // "Connect to Host" answered with the entries.
  void connectRemote(std::optional<std::pair<std::string, std::string>> entries) {
    // The prompt has to be pending before it can be answered, so the order of these two calls
    // matters. `std::nullopt` stands for Cancel.
    sessions->connectRemote();
    prompter.answerPair(std::move(entries));
  }

  ScriptedHost host;
  ScriptedPrompter prompter;
  std::vector<std::shared_ptr<ConnectionCoordinator>> made;
  std::vector<std::pair<std::shared_ptr<ContentProvider>, RemoteDocumentContext>> documents;
  std::vector<std::pair<std::filesystem::path, std::shared_ptr<DirectoryLister>>> folders;
  // Declared last and so destroyed first: the host, the prompter and the lists its callbacks refer
  // to are still there when this reference goes. Being a shared pointer, it can also be reset by a
  // test while an attempt runs.
  std::shared_ptr<RemoteSessionCoordinator> sessions = std::make_shared<RemoteSessionCoordinator>();
};

// The range excludes its upper end, so 0 to `byteCount()` is the whole content.
std::string read(ContentProvider& provider) { return toString(provider.bytes({0, provider.byteCount()})); }

}  // namespace

TEST(RemoteSessionCoordinatorTest, AnSSHURLConnectsOnceAndFurtherFilesOfItsHostReuseThePool) {
  Sessions app;
  app.host.files["/srv/b.txt"] = "beta\n";
  EXPECT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  ASSERT_EQ(app.documents.size(), 1u);
  EXPECT_EQ(read(*app.documents[0].first), "alpha\n");
  const RemoteDocumentContext& context = app.documents[0].second;
  // Compares pointers: the document must carry the very connection that was made for it, not
  // another one to the same host.
  EXPECT_EQ(context.coordinator, app.made.at(0));
  EXPECT_EQ(context.path, "/srv/a.txt");
  EXPECT_EQ(context.mode, RemoteMode::agent);
  EXPECT_EQ(context.host, "box");
  EXPECT_EQ(app.sessions->connections(), app.made);

  EXPECT_EQ(app.open("ssh://box/srv/b.txt"), Outcome::openedDocument);
  EXPECT_EQ(app.made.size(), 1u);
  // One coordinator could still have linked to the host twice, so the transports are counted as
  // well as the connections.
  EXPECT_EQ(app.host.transportsMade, 1);
  ASSERT_EQ(app.documents.size(), 2u);
  EXPECT_EQ(read(*app.documents[1].first), "beta\n");
  EXPECT_EQ(app.documents[1].second.coordinator, app.made[0]);

  // Through the pool a path is opened as a file, whatever it is; no path means "/".
  EXPECT_EQ(app.open("ssh://box/srv"), Outcome::failed);
  EXPECT_EQ(app.open("ssh://box"), Outcome::failed);
  // The failed open must have reached the agent as its latest request. `std::get` throws if that
  // request is of another kind, so a refusal before asking the host would fail here.
  EXPECT_EQ(std::get<AgentRequest::Open>(app.host.agent().requests().back().value).path, "/");
  // The two failed opens do not cost the pool its connection, which the first two documents still
  // use.
  EXPECT_EQ(app.sessions->connections().size(), 1u);

  // Another host gets a connection of its own.
  EXPECT_EQ(app.open("ssh://other/srv/a.txt"), Outcome::openedDocument);
  EXPECT_EQ(app.sessions->connections().size(), 2u);
  EXPECT_EQ(app.documents.back().second.host, "other");
}

TEST(RemoteSessionCoordinatorTest, WhatIsNoSSHURLOfAHostFailsAtOnce) {
  Sessions app;
  // In turn: another scheme, an empty host, a scheme with nothing after it, a plain path, and a
  // host with a broken percent escape.
  for (const std::string url : {"file:///srv/a.txt", "ssh:///srv/a.txt", "ssh:", "/srv/a.txt", "ssh://bo%zz/a"}) {
    SCOPED_TRACE(url);
    std::optional<Outcome> outcome;
    app.sessions->openFile(url, [&](Outcome got) { outcome = got; });
    // The main queue is not run here, so the callback must already have been called when
    // `openFile` returned.
    EXPECT_EQ(outcome, Outcome::failed);
  }
  EXPECT_TRUE(app.made.empty());
  // A URL refused this way raises no alert; the outcome is all the caller gets.
  EXPECT_TRUE(app.prompter.alerts.empty());
}

// A connection whose agent link has closed opens nothing more: a new file of its host connects
// anew, and the windows holding the dead one keep it until they close.
TEST(RemoteSessionCoordinatorTest, APooledConnectionWhoseAgentIsGoneIsNotReused) {
  Sessions app;
  ASSERT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  // Closes the link underneath the coordinator without releasing the connection, so it is still in
  // the pool when the next open looks for one.
  app.host.agent().transport->close();
  EXPECT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  ASSERT_EQ(app.made.size(), 2u);
  EXPECT_EQ(app.documents.back().second.coordinator, app.made[1]);
  // Both are pooled, the dead one first. A search by host name alone would therefore find the
  // wrong one, which the third open below checks.
  EXPECT_EQ(app.sessions->connections(), app.made);
  // Further files take the live one.
  EXPECT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  EXPECT_EQ(app.made.size(), 2u);
  EXPECT_EQ(app.documents.back().second.coordinator, app.made[1]);
}

TEST(RemoteSessionCoordinatorTest, AFolderOpensWithTheAgentAndNeedsItOtherwise) {
  Sessions withAgent;
  EXPECT_EQ(withAgent.connect("box", "/srv"), Outcome::openedFolder);
  ASSERT_EQ(withAgent.folders.size(), 1u);
  EXPECT_EQ(withAgent.folders[0].first, RemoteURL::url("box", "/srv"));
  ASSERT_TRUE(withAgent.folders[0].second);
  // The lister is asked with the folder's own ssh URL, which shows that the two values handed to
  // `openFolder` fit together.
  EXPECT_EQ(withAgent.folders[0].second->entries(withAgent.folders[0].first).size(), 1u);
  EXPECT_EQ(withAgent.sessions->connections().size(), 1u);

  Sessions plain;
  // With this pong version the agent is not used. The probe's answer then lets the connection go
  // on over plain ssh, and the directory answer makes the path a folder, which that mode cannot
  // list.
  plain.host.pongVersion = 1;
  plain.host.probeAnswer = true;
  plain.host.directoryAnswer = true;
  EXPECT_EQ(plain.connect("box", "/srv"), Outcome::folderNeedsAgent);
  EXPECT_TRUE(plain.folders.empty());
  EXPECT_TRUE(plain.sessions->connections().empty());
  EXPECT_EQ(plain.made.at(0)->state(), ConnectionCoordinator::State::disconnected);

  // A file without the agent opens through the provider that reads it without one.
  plain.host.directoryAnswer = false;
  EXPECT_EQ(plain.connect("box", "/srv/a.txt"), Outcome::openedDocument);
  ASSERT_EQ(plain.documents.size(), 1u);
  EXPECT_EQ(plain.documents[0].second.mode, RemoteMode::sshOnly);
  EXPECT_EQ(read(*plain.documents[0].first), "alpha\n");
  // And a file that cannot be opened leaves the connection out of the pool, disconnected.
  EXPECT_EQ(plain.connect("box", "/srv/missing"), Outcome::failed);
  EXPECT_EQ(plain.made.back()->state(), ConnectionCoordinator::State::disconnected);
  // The one left belongs to the file opened just before; the failed attempt neither joined it nor
  // removed it.
  EXPECT_EQ(plain.sessions->connections().size(), 1u);
}

TEST(RemoteSessionCoordinatorTest, ReleasingEndsAConnectionOnlyWhenNothingUsesItAnyMore) {
  Sessions app;
  ASSERT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  // A reference of the test's own, so the state can still be read after the pool has let the
  // connection go.
  std::shared_ptr<ConnectionCoordinator> connection = app.made.at(0);
  // The second argument says whether something still uses the connection. With true, the call
  // leaves it pooled and connected; with false, below, it is removed, disconnected and its
  // transport closed.
  app.sessions->release(connection, true);
  EXPECT_EQ(app.sessions->connections().size(), 1u);
  EXPECT_EQ(connection->state(), ConnectionCoordinator::State::connected);

  app.sessions->release(connection, false);
  EXPECT_TRUE(app.sessions->connections().empty());
  EXPECT_EQ(connection->state(), ConnectionCoordinator::State::disconnected);
  EXPECT_TRUE(app.host.agent().transport->isClosed());
  // The next file of the host connects anew.
  EXPECT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  EXPECT_EQ(app.made.size(), 2u);
}

// A result that arrives after its connection was released, or after the coordinator ended, is
// dropped: nothing opens, the attempt is disconnected and the file the agent opened is closed.
TEST(RemoteSessionCoordinatorTest, AStaleResultIsCancelledAndWhatItOpenedClosed) {
  for (const bool coordinatorEnds : {false, true}) {
    SCOPED_TRACE(coordinatorEnds ? "the coordinator ended" : "the connection was released");
    Sessions app;
    std::optional<Outcome> outcome;
    app.sessions->connect("box", "/srv/a.txt", [&](Outcome got) { outcome = got; });
    EXPECT_EQ(app.sessions->runningAttempts(), 1u);
    // The work on the pool is done once the agent has been asked for the file's first bytes.
    ASSERT_TRUE(Sessions::offTheMainQueue([&] { return app.host.agentCount() == 1 && app.host.agent().count(kRead) == 1; }));
    std::shared_ptr<ConnectionCoordinator> connection = app.made.at(0);
    if (coordinatorEnds) {
      app.sessions.reset();
    } else {
      app.sessions->release(connection, false);
      // The attempt stops counting as running at the release itself, before its callback has been
      // told.
      EXPECT_EQ(app.sessions->runningAttempts(), 0u);
    }
    // The callback is still called, even with the coordinator gone, so a caller waiting for an
    // outcome is not left hanging.
    EXPECT_EQ(Sessions::await(outcome), Outcome::cancelled);
    EXPECT_TRUE(app.documents.empty());
    EXPECT_EQ(connection->state(), ConnectionCoordinator::State::disconnected);
    if (app.sessions) {
      EXPECT_TRUE(app.sessions->connections().empty());
    }
  }

  // On the pooled road the connection lives on: the file opened for the dropped result is closed
  // through it. Then a new attempt on the connection overtakes another open.
  Sessions app;
  ASSERT_EQ(app.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  std::shared_ptr<ConnectionCoordinator> pooled = app.made.at(0);
  std::optional<Outcome> outcome;
  app.sessions->openFile("ssh://box/srv/a.txt", [&](Outcome got) { outcome = got; });
  // Opening the first document has already cost a read, so a second one shows that the new open
  // has got as far as its content.
  ASSERT_TRUE(Sessions::offTheMainQueue([&] { return app.host.agent().count(kRead) >= 2; }));
  app.sessions.reset();
  EXPECT_EQ(Sessions::await(outcome), Outcome::cancelled);
  // Exactly one close: the first document's provider is still held in `app.documents`, so its file
  // must stay open.
  ASSERT_TRUE(Sessions::offTheMainQueue([&] { return app.host.agent().count(kClose) == 1; }));
  EXPECT_EQ(pooled->state(), ConnectionCoordinator::State::connected);

  Sessions again;
  ASSERT_EQ(again.open("ssh://box/srv/a.txt"), Outcome::openedDocument);
  // The optional still holds `cancelled` from the part above; without the reset, `await` would
  // return at once with that old value.
  outcome.reset();
  again.sessions->openFile("ssh://box/srv/a.txt", [&](Outcome got) { outcome = got; });
  ASSERT_TRUE(Sessions::offTheMainQueue([&] { return again.host.agent().count(kOpen) == 2; }));
  // Starting an attempt is enough to make the open already under way outdated; the new attempt
  // need not finish.
  again.made.at(0)->beginConnectionAttempt();
  EXPECT_EQ(Sessions::await(outcome), Outcome::cancelled);
  EXPECT_EQ(again.documents.size(), 1u);
}

TEST(RemoteSessionCoordinatorTest, TwoQuickConnectsToOneHostMakeTwoConnectionsEachWithItsOwnResult) {
  Sessions app;
  std::optional<Outcome> first, second;
  // Both start before the main queue runs, so the second begins while the first is unfinished.
  // Unlike `openFile`, `connect` does not look for a connection to share.
  app.sessions->connect("box", "/srv/a.txt", [&](Outcome got) { first = got; });
  app.sessions->connect("box", "/srv/a.txt", [&](Outcome got) { second = got; });
  EXPECT_EQ(Sessions::await(first), Outcome::openedDocument);
  EXPECT_EQ(Sessions::await(second), Outcome::openedDocument);
  ASSERT_EQ(app.made.size(), 2u);
  EXPECT_EQ(app.sessions->connections().size(), 2u);
  ASSERT_EQ(app.documents.size(), 2u);
  EXPECT_NE(app.documents[0].second.coordinator, app.documents[1].second.coordinator);
}

TEST(RemoteSessionCoordinatorTest, ConnectToHostAsksForHostAndPathAndShowsWhatFailed) {
  Sessions app;
  app.sessions->connectRemote();
  ASSERT_EQ(app.prompter.pairPrompts.size(), 1u);
  const PairPromptRequest& prompt = app.prompter.pairPrompts[0];
  EXPECT_EQ(prompt.alert.messageText, "Connect to Host");
  EXPECT_EQ(prompt.alert.informativeText,
            "Opens a file on a remote host over your ssh (keys, config, known_hosts). No passwords are stored.");
  EXPECT_EQ(prompt.alert.buttons, (std::vector<std::string>{"Connect", "Cancel"}));
  // These come from the `hostSuggestions` callback set in Sessions.
  EXPECT_EQ(prompt.suggestions, (std::vector<std::string>{"web", "db"}));
  EXPECT_EQ(prompt.firstPlaceholder, "user@host");
  EXPECT_EQ(prompt.secondPlaceholder, "/absolute/path/on/host");

  // Cancel, or an entry of blanks only, does nothing.
  app.prompter.answerPair(std::nullopt);
  app.connectRemote(std::pair("  \t", "/srv/a.txt"));
  // U+3000 is the wide ideographic space: trimming has to know more than the ASCII blanks, or this
  // path would count as an entry.
  app.connectRemote(std::pair("box", " \u3000 "));
  EXPECT_TRUE(app.made.empty());

  // Blanks around the entries go; the launch error comes before the usual text.
  app.host.launchFailure = "No such file or directory";
  app.connectRemote(std::pair(" box\t", " /srv/a.txt "));
  ASSERT_TRUE(Sessions::until([&] { return app.prompter.alerts.size() == 1; }));
  ASSERT_EQ(app.made.size(), 1u);
  EXPECT_EQ(app.made[0]->host(), "box");
  // The expected text is built by the function the coordinator offers, so this test checks how the
  // alert is put together; the wording itself is checked in TheAlertsReadAsWritten.
  const auto failed = RemoteSessionCoordinator::connectErrorMessage("box");
  EXPECT_EQ(app.prompter.alerts[0], (AlertRequest{AlertRequest::Style::warning, failed.title,
                                                  "Could not launch SSH: No such file or directory\n\n" + failed.body,
                                                  {}}));
  // A later failure without one shows the usual text alone.
  app.host.launchFailure.reset();
  app.host.pongVersion = 1;
  app.connectRemote(std::pair("box", "/srv/a.txt"));
  ASSERT_TRUE(Sessions::until([&] { return app.prompter.alerts.size() == 2; }));
  EXPECT_EQ(app.prompter.alerts[1].informativeText, failed.body);

  // A folder without the agent.
  app.host.probeAnswer = true;
  app.host.directoryAnswer = true;
  app.connectRemote(std::pair("box", "/srv"));
  ASSERT_TRUE(Sessions::until([&] { return app.prompter.alerts.size() == 3; }));
  const auto folder = RemoteSessionCoordinator::folderNeedsAgentMessage("box", "/srv");
  EXPECT_EQ(app.prompter.alerts[2], (AlertRequest{AlertRequest::Style::informational, folder.title, folder.body, {}}));
  EXPECT_TRUE(app.sessions->connections().empty());
}

TEST(RemoteSessionCoordinatorTest, TheAlertsReadAsWritten) {
  const auto failed = RemoteSessionCoordinator::connectErrorMessage("alice@db");
  EXPECT_EQ(failed.title, "Couldn\u2019t connect to alice@db");
  // Only the stretches that name the host or tell the user what to run are compared, so the
  // sentences between them are not pinned.
  EXPECT_TRUE(failed.body.starts_with("Check that `ssh alice@db` works in a terminal and that `quarn --agent` is on its "
                                      "PATH.\n\nQuarn connects"));
  EXPECT_NE(failed.body.find("~/.ssh/config) \u2014 it can\u2019t answer"), std::string::npos);
  const auto folder = RemoteSessionCoordinator::folderNeedsAgentMessage("db", "/var/log");
  EXPECT_EQ(folder.title, "Can\u2019t browse /var/log on db");
  EXPECT_TRUE(folder.body.starts_with("Quarn connected, but db doesn\u2019t have the Quarn agent installed \u2014 "));
  EXPECT_TRUE(folder.body.ends_with("install the agent as `quarn` on the host\u2019s PATH."));
}

TEST(RemoteSessionCoordinatorTest, DisconnectClosesTheActiveWindowOnlyWhenItIsRemote) {
  Sessions app;
  int closes = 0;
  std::optional<RemoteDocumentContext> shown;
  // `shown` is captured by reference, so assigning it later changes what the next call sees. While
  // it is empty, the window is a local one and its close callback must not run.
  app.sessions->activeDocument = [&] {
    return RemoteSessionCoordinator::ActiveDocument{shown, [&] { ++closes; }};
  };
  app.sessions->disconnectActiveDocument();
  EXPECT_EQ(closes, 0);
  // Nothing here connects this coordinator: having a remote context is what makes the window count
  // as remote, whatever its connection's state.
  shown = RemoteDocumentContext{app.host.make(), "/srv/a.txt", RemoteMode::agent, "box"};
  app.sessions->disconnectActiveDocument();
  EXPECT_EQ(closes, 1);
  // No active window at all, which differs from a window without a remote context; the count stays
  // at 1.
  app.sessions->activeDocument = [] { return std::nullopt; };
  app.sessions->disconnectActiveDocument();
  EXPECT_EQ(closes, 1);
}

// A host that answered but has no such file: the alert gives the host's own words, with or
// without the agent, not advice on making ssh and the agent work.
TEST(RemoteSessionCoordinatorSSHTest, AMissingFileOnAHostThatAnsweredShowsTheHostsOwnError) {
  for (const bool agent : {true, false}) {
    SCOPED_TRACE(agent ? "agent" : "without the agent");
    std::string whyNot;
    auto server = SSHServer::start(agent ? QUARN_BINARY : "", &whyNot);
    // Skipping returns from the whole test, so a machine where the server cannot start runs
    // neither pass.
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    Sessions app;
    // Replaces the scripted factory before anything connects, so `made` stays empty here. It
    // refers to `server`, which is declared before `app` and so outlives it.
    app.sessions->makeConnection = [&](const std::string& name) {
      return std::make_shared<ConnectionCoordinator>(name, "quarn",
                                                     ConnectionCoordinator::sshClosures(server->sshExecutable()));
    };
    // The temporary folder is new, so the file cannot exist, and the spaces in its name must come
    // back unchanged in the host's error.
    const std::string missing = (dir / "no such file.txt").string();
    app.connectRemote(std::pair(server->host(), missing));
    ASSERT_TRUE(Sessions::until([&] { return app.prompter.alerts.size() == 1; }));
    // The same words are expected in both passes, so the error must not depend on whether the
    // agent or plain ssh met it.
    EXPECT_EQ(app.sessions->lastOpenError(), "cannot open " + missing);
    const auto message = RemoteSessionCoordinator::openErrorMessage(server->host(), missing, "cannot open " + missing);
    EXPECT_EQ(message.title, "Couldn\u2019t open " + missing + " on quarn-test");
    EXPECT_EQ(app.prompter.alerts[0],
              (AlertRequest{AlertRequest::Style::warning, message.title, "cannot open " + missing, {}}));
    EXPECT_TRUE(app.sessions->connections().empty());
    EXPECT_TRUE(app.documents.empty());
  }
}
