/*
 * Drives updates through a real client against a local server, from fetching the feed and asking
 * the user to downloading, verifying and offering the install. Client bundles the server, a
 * temporary folder, settings in memory and a RecordingHost that notes what it is asked to do
 * instead of doing it. A test sets routes and scripted answers, starts a check or a download, and
 * calls settle, which runs the main queue until no transfer is pending. Only then are the results
 * complete. A modal check speaks through alerts, a quiet one through a notification that ends up
 * in announced.
 */
#include "Update/UpdateClient.h"

#include <gtest/gtest.h>

#include "UI/Theme.h"
#include "Update/UpdatePackageDownloader.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "support/ScriptedPrompter.h"
#include "support/UpdateFeedServer.h"

using namespace quarn;
using quarn::test::LocalHTTPServer;
using quarn::test::ScriptedPrompter;
using quarn::test::TempDir;
using quarn::test::UpdateFeedServer;
using quarn::test::writeFile;
using Presentation = UpdateChecker::CheckPresentation;
namespace fs = std::filesystem;

namespace {

// Keeps every request in the order it came, so a test can compare what was opened, shown or
// installed without any of it happening.
struct RecordingHost final : UpdateClientHost {
  std::shared_ptr<WindowPrompter> alerts() override { return prompter; }
  void openURL(const std::string& url) override { opened.push_back(url); }
  void showInFolder(const fs::path& file) override { shown.push_back(file); }
  void installAndRelaunch(const fs::path& package, const fs::path& app) override {
    // Recorded before the failure is thrown, so an install that fails still counts as one that was
    // asked for.
    installs.emplace_back(package, app);
    if (installFailure) throw QuarnError(*installFailure);
  }

  std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
  std::vector<std::string> opened;
  std::vector<fs::path> shown;
  std::vector<std::pair<fs::path, fs::path>> installs;
  // The words an install fails with; while empty, the install returns normally.
  std::optional<std::string> installFailure;
};

// A client of version 1.2 whose feed the test's server serves.
struct Client {
  // The app is the bundle the client takes itself to run from, with none meaning that it runs
  // outside a bundle.
  explicit Client(bool trusting = true, std::optional<fs::path> app = std::nullopt) {
    UpdateClient::Settings settings = feeds.clientSettings("1.2", defaults, support / "Updates", std::move(app));
    // Without the test's CA file the server's certificate cannot be verified, so connections to it
    // are refused.
    if (!trusting) settings.caFile.reset();
    client = UpdateClient::make(settings, host);
    // The center is shared by the whole process and the block writes to this object, so the token
    // is kept as a member next to the list it fills.
    observer = NotificationCenter::defaultCenter().addObserver(
        std::string(kUpdateAvailableNotification), [this](const Notification& note) {
          // A note whose object carries no feed is skipped.
          if (auto feed = UpdateOffer::feed(note.object)) announced.push_back(*feed);
        });
  }
  // Runs the main queue until every check and download has been handled.
  void settle() {
    // Results are handled on the main queue, so waiting without running it would never see them.
    // The limit of 60 seconds turns a stuck transfer into a failure. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    ASSERT_TRUE(MainQueue::runUntil([&] { return client->pendingTransfers() == 0; }, std::chrono::seconds(60)));
  }
  std::vector<AlertRequest>& alerts() { return host.prompter->modalAlerts; }

  // Members are destroyed from the last to the first, so the client is let go before the host, the
  // settings, the folder and the server it was made with.
  UpdateFeedServer feeds;
  TempDir support;
  std::shared_ptr<DefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("test");
  RecordingHost host;
  std::shared_ptr<UpdateClient> client;
  std::vector<UpdateFeed> announced;
  // Declared last and so destroyed first, while the list its block appends to still exists.
  NotificationCenter::Token observer;
};

// Builds the whole expected request, so that comparing it covers style, title, text and the order
// of the buttons.
AlertRequest alert(std::string title, std::string text, std::vector<std::string> buttons,
                   AlertRequest::Style style = AlertRequest::Style::informational) {
  return {style, std::move(title), std::move(text), std::move(buttons)};
}

AlertRequest failure(std::string title, std::string text) {
  return alert(std::move(title), std::move(text), {"OK"}, AlertRequest::Style::warning);
}

// Newer than the client's 1.2 and with release notes, but without digest and size. That is enough
// to be announced, while a download of it would be refused, so it suits tests that stop at the
// first alert.
const UpdateFeed kNewer{"2.0", "https://127.0.0.1:9/Quarn-2.0.tar.gz", "https://example.org/notes", {}, {}};

}  // namespace

// Every case runs twice with the same set-up: once as a modal check, which must show its alert and
// announce nothing, and once as a quiet one, which must show no alert even when the check fails.
TEST(UpdateClientTest, AModalCheckShowsEveryOutcomeAndTheLaunchCheckOnlyAnnouncesANewerVersion) {
  using Response = LocalHTTPServer::Response;
  const std::string newer = quarn::test::feedJSON(kNewer);
  const AlertRequest unreachable = failure("Could Not Check for Updates", "The update feed was unreachable or malformed.");
  struct Case {
    const char* name;
    std::function<void(Client&)> setUp;
    // Set in every case, since the modal branch dereferences it.
    std::optional<AlertRequest> shown;  // by a modal check
    bool announced;                     // by the launch check
    // Zero means that the address was refused before anything was sent.
    size_t requests = 1;                // to the test's server
  };
  auto serve = [](Response response) {
    // The response is captured by value, because the set-up runs after serve has returned.
    return [response](Client& c) { c.feeds.server.route("/appcast.json", response); };
  };
  std::string padded = newer;
  // Inserted just before the closing brace, so the text remains valid JSON and only its length can
  // be the reason for the refusal. The x's alone reach the limit, and the rest of the feed takes
  // it beyond.
  padded.insert(padded.size() - 1, ",\"pad\":\"" + std::string(UpdateClient::kFeedByteLimit, 'x') + "\"");
  for (const Case& c : std::vector<Case>{
           {"newer, with notes", serve(Response::text(200, newer)),
            alert("Quarn 2.0 is Available", "You have 1.2.", {"Download", "Release Notes", "Later"}), true},
           {"newer, without notes", serve(Response::text(200, R"({"version":"1.10","url":"https://h/p.tar.gz"})")),
            alert("Quarn 1.10 is Available", "You have 1.2.", {"Download", "Later"}), true},
           {"the same version", serve(Response::text(200, R"({"version":"v1.2.0","url":"https://h/p.tar.gz"})")),
            alert("You're Up to Date", "Quarn 1.2 is the latest version.", {"OK"}), false},
           {"204 with a feed", serve(Response::text(204, newer)), unreachable, false},
           {"304 with a feed", serve(Response::text(304, newer)), unreachable, false},
           {"404 with a feed", serve(Response::text(404, newer)), unreachable, false},
           {"a malformed feed", serve(Response::text(200, R"({"version":"2.0"})")), unreachable, false},
           {"an empty body", serve(Response::text(200, "")), unreachable, false},
           {"a feed too large to be one", serve(Response::text(200, padded)), unreachable, false},
           {"a redirect to http",
            serve(Response::redirect(302, "http://127.0.0.1:9/appcast.json")),
            failure("Could Not Check for Updates", "Updates must be downloaded over HTTPS."), false},
           // Refused, not replaced by the built-in address: the user asked for that feed.
           {"an http setting",
            [&](Client& c) {
              c.defaults->set(UpdateChecker::kFeedURLKey, "http://127.0.0.1:" + std::to_string(c.feeds.server.port()) +
                                                              "/appcast.json");
              // A good feed waits at the built-in address, so a wrong fallback would show up as an
              // available version and as a request.
              c.feeds.server.route("/built-in.json", Response::text(200, newer));
            },
            failure("Could Not Check for Updates", "Updates must be downloaded over HTTPS."), false, 0},
           {"a setting that is no address uses the built-in one",
            [&](Client& c) {
              // The blanks make this no address, so unlike the http setting above it counts as not
              // set.
              c.defaults->set(UpdateChecker::kFeedURLKey, "feeds of mine");
              c.feeds.server.route("/built-in.json", Response::text(200, newer));
            },
            alert("Quarn 2.0 is Available", "You have 1.2.", {"Download", "Release Notes", "Later"}), true},
       }) {
    // Each run has its own client and server, so alerts, announcements and request counts start at
    // zero.
    for (Presentation presentation : {Presentation::modal, Presentation::quietBanner}) {
      Client client;
      c.setUp(client);
      client.client->checkForUpdates(presentation);
      client.settle();
      if (presentation == Presentation::modal) {
        // Stops here if there is no alert, because the next line reads the first one.
        ASSERT_EQ(client.alerts().size(), 1u) << c.name;
        EXPECT_EQ(client.alerts()[0], *c.shown) << c.name;
        EXPECT_TRUE(client.announced.empty()) << c.name;
      } else {
        EXPECT_TRUE(client.alerts().empty()) << c.name;
        EXPECT_EQ(client.announced.size(), c.announced ? 1u : 0u) << c.name;
      }
      // "Later" (the cautious answer) downloads nothing.
      EXPECT_EQ(client.feeds.server.requests().size(), c.requests) << c.name;
    }
  }
}

TEST(UpdateClientTest, ACheckThatReachesNoTrustedServerSaysWhyOnlyWhenAsked) {
  for (Presentation presentation : {Presentation::modal, Presentation::quietBanner}) {
    Client client(false);
    // The feed offers a newer version, so a connection accepted by mistake would produce an alert
    // or an announcement.
    client.feeds.serveFeed(kNewer);
    client.client->checkForUpdates(presentation);
    client.settle();
    // The system's CA bundle does not know the test's authority.
    EXPECT_TRUE(client.feeds.server.requests().empty());
    if (presentation == Presentation::quietBanner) {
      EXPECT_TRUE(client.alerts().empty());
      continue;
    }
    ASSERT_EQ(client.alerts().size(), 1u);
    EXPECT_EQ(client.alerts()[0].messageText, "Could Not Check for Updates");
    // Only the word is required; the rest of the reason is left open and printed if the word is
    // absent.
    EXPECT_NE(client.alerts()[0].informativeText.find("certificate"), std::string::npos)
        << client.alerts()[0].informativeText;
  }
}

// Plain http is good enough for a page the browser opens, although feeds and packages must come
// over https. Other schemes are dropped without a further step.
TEST(UpdateClientTest, ReleaseNotesOpenOnlyAsAWebPage) {
  for (const auto& [notes, opened] : std::vector<std::pair<std::string, bool>>{
           {"https://example.org/notes", true},
           {"http://example.org/notes", true},
           {"file:///etc/passwd", false},
           {"javascript:alert(1)", false},
           {"not an address", false},
       }) {
    Client client;
    UpdateFeed feed = kNewer;
    feed.notes = notes;
    client.feeds.serveFeed(feed);
    // Answers count the buttons from 0. This feed has notes, so the buttons are Download, Release
    // Notes and Later, and 1 picks the notes.
    client.host.prompter->modalAnswers = {1};
    client.client->checkForUpdates(Presentation::modal);
    client.settle();
    EXPECT_EQ(client.host.opened, opened ? std::vector<std::string>{notes} : std::vector<std::string>{}) << notes;
    // The one request is the feed's: choosing the notes downloads nothing.
    EXPECT_EQ(client.feeds.server.requests().size(), 1u) << notes;
  }
}

// The client offers to install only when its bundle could be replaced; otherwise the alert
// explains how to do it by hand. Both alerts can show the package in its folder, but at different
// button positions.
TEST(UpdateClientTest, ADownloadedPackageIsOfferedForInstallOnlyFromAReplaceableBundle) {
  TempDir apps;
  fs::create_directories(apps / "Quarn.app/Contents/Helpers");
  // An empty file is enough for the bundle to count as having its helper, since the host only
  // records the install.
  writeFile(apps / "Quarn.app/Contents/Helpers/QuarnUpdater", "");
  const AlertRequest manual = alert("Quarn Update Downloaded",
                                    "Unpack Quarn-2.0.tar.gz and put its Quarn.app in place of the installed one, then "
                                    "relaunch.",
                                    {"Show in Folder", "OK"});
  const AlertRequest offered = alert("Quarn Update Downloaded",
                                     "Quarn can install this verified update and relaunch. You may still show the "
                                     "package in its folder and install it manually.",
                                     {"Install and Relaunch", "Show in Folder", "Later"});
  struct Case {
    const char* name;
    std::optional<fs::path> app;
    std::optional<std::string> installFailure;
    // Index into the buttons of the second alert. For the manual one 0 shows the folder and 1 is
    // OK; for the offered one 0 installs, 1 shows the folder and 2 is Later.
    size_t answer;
    AlertRequest downloaded;
    // Whether the host was asked to install, even if that failed. The failing case expects this
    // together with a shown folder and a warning, so the user can still install by hand.
    bool installed;
    bool shown;
    std::optional<AlertRequest> afterwards;
  };
  for (const Case& c : std::vector<Case>{
           {"outside a bundle: show in folder", std::nullopt, std::nullopt, 0, manual, false, true, std::nullopt},
           {"outside a bundle: OK", std::nullopt, std::nullopt, 1, manual, false, false, std::nullopt},
           {"a bundle without its helper", apps / "Other.app", std::nullopt, 0, manual, false, true, std::nullopt},
           {"install", apps / "Quarn.app", std::nullopt, 0, offered, true, false, std::nullopt},
           {"show in folder", apps / "Quarn.app", std::nullopt, 1, offered, false, true, std::nullopt},
           {"later", apps / "Quarn.app", std::nullopt, 2, offered, false, false, std::nullopt},
           {"an install that cannot be prepared", apps / "Quarn.app", "Quarn cannot replace apps in /x.", 0, offered,
            true, true, failure("Could Not Install Update", "Quarn cannot replace apps in /x.")},
       }) {
    Client client(true, c.app);
    UpdateFeed feed = client.feeds.publish("/Quarn-2.0.tar.gz", "package bytes");
    client.feeds.serveFeed(feed);
    client.host.installFailure = c.installFailure;
    // The first answer takes Download in the alert of the check, the second goes to the alert
    // after the download.
    client.host.prompter->modalAnswers = {0, c.answer};
    client.client->checkForUpdates(Presentation::modal);
    client.settle();
    // The package is stored under the last part of its address.
    const fs::path package = client.support / "Updates/Quarn-2.0.tar.gz";
    ASSERT_GE(client.alerts().size(), 2u) << c.name;
    EXPECT_EQ(client.alerts()[1], c.downloaded) << c.name;
    EXPECT_EQ(client.host.installs.size(), c.installed ? 1u : 0u) << c.name;
    if (c.installed) {
      EXPECT_EQ(client.host.installs[0], std::make_pair(package, *c.app)) << c.name;
    }
    EXPECT_EQ(client.host.shown, c.shown ? std::vector<fs::path>{package} : std::vector<fs::path>{}) << c.name;
    EXPECT_EQ(client.alerts().size(), c.afterwards ? 3u : 2u) << c.name;
    // The EXPECT above does not stop the test, so the count is tested again before the third alert
    // is read.
    if (c.afterwards && client.alerts().size() == 3) {
      EXPECT_EQ(client.alerts()[2], *c.afterwards) << c.name;
    }
    // The package stays where it was verified.
    EXPECT_EQ(quarn::test::readFile(package), "package bytes") << c.name;
  }
}

TEST(UpdateClientTest, DownloadsReportTheirOwnFailuresAndNeverStopEachOther) {
  Client client;
  // The banner's path: straight to the download.
  UpdateFeed slow = client.feeds.publish("/slow/Quarn-2.0.tar.gz", "slow bytes");
  LocalHTTPServer::Response paused;
  // The pause of 700 milliseconds keeps this download open in the middle of its body while the
  // other two start and finish.
  paused.body = {{"slow ", std::chrono::milliseconds(0)}, {"bytes", std::chrono::milliseconds(700)}};
  client.feeds.server.route("/slow/Quarn-2.0.tar.gz", paused);
  UpdateFeed fast = client.feeds.publish("/fast/Quarn-2.1.tar.gz", "fast bytes", "2.1");
  // A copy with a complete digest and size, so the HTTP status is the only reason for it to fail.
  UpdateFeed missing = fast;
  missing.url = client.feeds.server.url("/gone/Quarn-2.2.tar.gz");
  // Downloads through this function begin without a question first, so the alerts hold nothing but
  // outcomes.
  UpdateDownloader download = client.client->downloader();
  download(slow);
  download(fast);
  download(missing);
  client.settle();
  std::vector<std::string> outcomes;
  for (const AlertRequest& shown : client.alerts()) outcomes.push_back(shown.messageText + ": " + shown.informativeText);
  ASSERT_EQ(outcomes.size(), 3u);
  // The slow one ends last, and still ends well.
  EXPECT_EQ(outcomes[2],
            "Quarn Update Downloaded: Unpack Quarn-2.0.tar.gz and put its Quarn.app in place of the installed one, "
            "then relaunch.");
  // The two quick ones may finish in either order, so only they are sorted and the last place
  // stays as it was. "Could" sorts before "Quarn", which puts the failure first.
  std::sort(outcomes.begin(), outcomes.end() - 1);
  EXPECT_EQ(outcomes[0], "Could Not Download Update: The update download failed with HTTP 404.");
  EXPECT_EQ(outcomes[1],
            "Quarn Update Downloaded: Unpack Quarn-2.1.tar.gz and put its Quarn.app in place of the installed one, "
            "then relaunch.");

  // An address that is not https fails at once, without a request.
  size_t requests = client.feeds.server.requests().size();
  UpdateFeed insecure = fast;
  insecure.url = "http://127.0.0.1:9/Quarn-2.1.tar.gz";
  download(insecure);
  // There is no settle here: the refusal must have been shown by the time the call returns, with
  // no transfer begun.
  EXPECT_EQ(client.client->pendingTransfers(), 0u);
  EXPECT_EQ(client.alerts().back(), failure("Could Not Download Update", "Updates must be downloaded over HTTPS."));
  // Nor does a feed whose size is no size at all.
  for (int64_t size : {int64_t(0), int64_t(-1)}) {
    // Everything else in the feed is good, so the size alone causes the refusal. Zero and -1 get
    // the same words as a size that is absent.
    UpdateFeed empty = fast;
    empty.size = size;
    download(empty);
    EXPECT_EQ(client.client->pendingTransfers(), 0u);
    EXPECT_EQ(client.alerts().back(), failure("Could Not Download Update",
                                              "The update feed must provide both a file size and SHA-256 checksum."))
        << size;
  }
  EXPECT_EQ(client.feeds.server.requests().size(), requests);
}

TEST(UpdateClientTest, AClientThatGoesAwayEndsItsTransfersAndShowsNothingMore) {
  auto client = std::make_unique<Client>();
  LocalHTTPServer::Response stalled;
  // A delay far longer than the limit below, so the test can pass only if the transfer is broken
  // off, not waited for.
  stalled.body = {{"never", std::chrono::milliseconds(60000)}};
  client->feeds.server.route("/stalled.tar.gz", stalled);
  // The size is that of "never" and the digest has the right form, so the metadata is complete and
  // the download really begins.
  UpdateFeed feed{"2.0", client->feeds.server.url("/stalled.tar.gz"), {}, std::string(64, 'a'), 5};
  client->client->downloadApprovedUpdate(feed);
  // Without this the client could be gone before its transfer had started, and the test would show
  // nothing.
  ASSERT_TRUE(client->feeds.server.waitForRequests(1));
  auto started = std::chrono::steady_clock::now();
  // The prompter belongs to the host, which stays alive after the client has gone.
  ScriptedPrompter& prompter = *client->host.prompter;
  // Drops the test's hold on the client. Ending it must stop the transfer within 5 seconds,
  // although the server would stall for 60.
  client->client.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Runs whatever the transfer may have queued before it ended; a late result that still reached
  // the user would show an alert here.
  MainQueue::drain();
  EXPECT_TRUE(prompter.modalAlerts.empty());
  // Nothing unverified was left behind.
  EXPECT_TRUE(!fs::exists(client->support / "Updates") || fs::is_empty(client->support / "Updates"));
}

// Both kinds of check clean the folder. Only the unfinished file goes, known by its .download-
// name, while a finished package of an earlier version stays.
TEST(UpdateClientTest, TheNextCheckSweepsWhatAKilledDownloadLeft) {
  for (Presentation presentation : {Presentation::modal, Presentation::quietBanner}) {
    Client client;
    const fs::path folder = client.support / "Updates";
    fs::create_directories(folder);
    writeFile(folder / ".download-5E1D2C3B-4A5F-4E6D-8C7B-9A0B1C2D3E4F", "the first megabytes of a package");
    writeFile(folder / "Quarn-1.9.tar.gz", "a verified package");
    client.feeds.serveFeed(kNewer);
    client.client->checkForUpdates(presentation);
    client.settle();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Comparing the full list also shows that the check itself left no file behind. A single name
    // makes the order of the listing irrelevant.
    EXPECT_EQ(names, std::vector<std::string>{"Quarn-1.9.tar.gz"});
  }
}
