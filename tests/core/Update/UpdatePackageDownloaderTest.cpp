/*
 * Runs the update download against local servers and checks the stored name, the folder's contents
 * and the error text. Two tests exercise the naming alone, from a raw name to the choice between
 * header, address and version. The others edit a feed from a test server, or build one, and pass
 * it to attempt(), which turns a result or exception into one comparable string. They then look at
 * the folder and the server's request log, since a right error text does not show that nothing was
 * left behind or sent. Bytes go into a private ".download-" file first and get the package's name
 * only after the check.
 */
#include "Update/UpdatePackageDownloader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Update/UpdateArtifactVerifier.h"
#include "support/TestFiles.h"
#include "support/UpdateFeedServer.h"

using namespace quarn;
using quarn::test::LocalHTTPServer;
using quarn::test::readFile;
using quarn::test::TempDir;
using quarn::test::UpdateFeedServer;
using quarn::test::writeFile;

namespace {

// The order of a directory_iterator is unspecified, so the names are sorted to compare with a
// fixed list.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // A download refused early may never have made the folder; that counts as empty instead of
  // throwing.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The download's outcome: the placed file's name, or the error's text.
std::string attempt(const UpdateFeed& feed, const std::filesystem::path& folder, const HTTPSFetch::Options& options) {
  // Turning the exception into text lets one table column hold either outcome. It also lets
  // attempt() run as a thread's body, where an escaping exception would end the whole program.
  try {
    return UpdatePackageDownloader::download(feed, folder, options).filename();
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

}  // namespace

// Each character that is not kept becomes one dash and runs are not merged, so " (" gives "--".
// Dots and dashes at the front are then dropped: "../../etc/passwd.tar.gz" ends as
// "etc-passwd.tar.gz" and "###.tar.gz" as "tar.gz". When nothing is left the name is
// "Quarn.tar.gz". An en dash is three bytes but one character, hence one dash.
TEST(UpdatePackageDownloaderTest, SafeNamesKeepLettersMarksAndDigitsOfAnyScript) {
  struct Case {
    std::string name;
    std::string safe;
  };
  for (const Case& c : std::vector<Case>{
           {"Quarn 2.0 (beta).tar.gz", "Quarn-2.0--beta-.tar.gz"},
           {"", "Quarn.tar.gz"},
           {"...---", "Quarn.tar.gz"},
           {"###.tar.gz", "tar.gz"},
           {"../../etc/passwd.tar.gz", "etc-passwd.tar.gz"},
           {".hidden.tar.gz", "hidden.tar.gz"},
           {"Qu\xC3\xA4rn_2.tar.gz", "Qu\xC3\xA4rn_2.tar.gz"},
           {"\xE6\x97\xA5\xE6\x9C\xAC.tar.gz", "\xE6\x97\xA5\xE6\x9C\xAC.tar.gz"},
           {"e\xCC\x81.tar.gz", "e\xCC\x81.tar.gz"},                  // a combining mark stays
           {"Quarn\xE2\x80\x93" "2.tar.gz", "Quarn-2.tar.gz"},        // an en dash is punctuation
           {"\xFF\xFE" "a.tar.gz", "a.tar.gz"},                       // invalid UTF-8
           {"a\nb\tc.tar.gz", "a-b-c.tar.gz"},
       }) {
    EXPECT_EQ(UpdatePackageDownloader::safeFilename(c.name), c.safe) << c.name;
  }
}

// The suggested name comes first, with filename* ahead of filename even when it stands later in
// the header. A suggestion that does not end in .tar.gz, in either letter case, is passed over for
// the last part of the final address, without its query and percent-decoded. After that the
// version makes the name: "../2.0 beta" gives "Quarn-..-2.0-beta.tar.gz", where the dots stay
// because they are not at the front.
TEST(UpdatePackageDownloaderTest, TheNameIsTheFirstPackageNameOfferedMadeSafe) {
  struct Case {
    const char* name;
    std::optional<std::string> disposition;
    std::string finalURL;
    std::string version;
    std::string stored;
  };
  for (const Case& c : std::vector<Case>{
           {"suggested", "attachment; filename=\"Quarn 2.0 (beta).tar.gz\"", "https://h/download", "2.0",
            "Quarn-2.0--beta-.tar.gz"},
           {"suggested in UTF-8 first", "attachment; filename=\"plain.tar.gz\"; filename*=UTF-8''Qu%C3%A4rn%202.tar.gz",
            "https://h/x", "2.0", "Qu\xC3\xA4rn-2.tar.gz"},
           {"a token", "attachment; filename=Quarn-2.0.tar.gz", "https://h/x", "2.0", "Quarn-2.0.tar.gz"},
           {"suggested but not a package", "attachment; filename=\"setup.exe\"", "https://h/files/Quarn-2.0.TAR.GZ",
            "2.0", "Quarn-2.0.TAR.GZ"},
           {"the final address", std::nullopt, "https://h/files/Quarn%202.0.tar.gz?token=1", "2.0",
            "Quarn-2.0.tar.gz"},
           {"no usable name", std::nullopt, "https://h/download", "2.0", "Quarn-2.0.tar.gz"},
           {"an odd version", std::nullopt, "https://h/download", "../2.0 beta", "Quarn-..-2.0-beta.tar.gz"},
           {"symbols only", "attachment; filename=\"###.tar.gz\"", "https://h/x", "2.0", "tar.gz"},
       }) {
    // The feed's own address ends in a usable name that no row expects. A final address without a
    // package name must therefore lead to the version, not back to the feed's address.
    UpdateFeed feed{c.version, "https://h/feed-url/Fallback.tar.gz", {}, {}, {}};
    EXPECT_EQ(UpdatePackageDownloader::packageName(c.disposition, c.finalURL, feed), c.stored) << c.name;
  }
  // Without a final address the feed's own names the package.
  EXPECT_EQ(UpdatePackageDownloader::packageName(std::nullopt, "", UpdateFeed{"2.0", "https://h/p/F.tar.gz", {}, {}, {}}),
            "F.tar.gz");
}

// The rows follow the order of the checks: the address, the status, the size, then the digest. The
// last row has neither size nor digest and still reports the address, so the address is judged
// before the feed's completeness.
TEST(UpdatePackageDownloaderTest, OnlyAVerifiedPackageStaysInTheFolderUnderItsName) {
  // These are 23 bytes, the number the size mismatch below reports as received.
  const std::string package = "a package of some bytes";
  struct Case {
    const char* name;
    // The feed is built inside the loop because its address depends on the server started for that
    // row.
    std::function<UpdateFeed(UpdateFeedServer&)> setUp;
    std::string outcome;
  };
  auto published = [&](UpdateFeedServer& s) { return s.publish("/Quarn-2.0.tar.gz", package); };
  for (const Case& c : std::vector<Case>{
           {"a verified package", published, "Quarn-2.0.tar.gz"},
           {"by way of a redirect with a suggested name",
            [&](UpdateFeedServer& s) {
              // Only the address of this feed changes; its size and digest still describe the same
              // bytes. Neither "/latest" nor "/files/blob" is a package name, so the expected name
              // can come only from the header on the redirect's target.
              UpdateFeed feed = published(s);
              LocalHTTPServer::Response named = LocalHTTPServer::Response::text(200, package);
              named.headers.push_back({"Content-Disposition", "attachment; filename=\"Quarn 2.0.tar.gz\""});
              s.server.route("/files/blob", named);
              s.server.route("/latest", LocalHTTPServer::Response::redirect(302, s.server.url("/files/blob")));
              feed.url = s.server.url("/latest");
              return feed;
            },
            "Quarn-2.0.tar.gz"},
           {"not found",
            [&](UpdateFeedServer& s) {
              UpdateFeed feed = published(s);
              // No route is set for this path. The feed's size and digest stay valid, so the
              // status alone decides the outcome.
              feed.url = s.server.url("/gone.tar.gz");
              return feed;
            },
            "error: The update download failed with HTTP 404."},
           {"a redirect to http",
            [&](UpdateFeedServer& s) {
              UpdateFeed feed = published(s);
              // The first address is HTTPS and passes, so this row shows that the scheme is judged
              // again for the redirect's target.
              s.server.route("/insecure", LocalHTTPServer::Response::redirect(302, "http://127.0.0.1:9/p.tar.gz"));
              feed.url = s.server.url("/insecure");
              return feed;
            },
            "error: Updates must be downloaded over HTTPS."},
           {"one byte short of the feed's size",
            [&](UpdateFeedServer& s) {
              UpdateFeed feed = published(s);
              *feed.size += 1;
              // The feed now says 24 bytes while the server still sends 23, and the size is
              // reported although the digest is right.
              return feed;
            },
            "error: The update size did not match the feed. Expected 24 bytes, got 23."},
           {"another digest",
            [&](UpdateFeedServer& s) {
              UpdateFeed feed = published(s);
              // 64 hex digits have the form of a SHA-256 digest, so the feed is accepted and the
              // mismatch shows only after the transfer.
              feed.sha256 = std::string(64, '0');
              return feed;
            },
            "error: The downloaded update did not match the published SHA-256 checksum."},
           {"an invalid address", [&](UpdateFeedServer&) { return UpdateFeed{"2.0", "not a url", {}, {}, {}}; },
            "error: The update URL is invalid: not a url"},
       }) {
    // A new server and folder for each row keep routes and files of one case from deciding the
    // next.
    UpdateFeedServer server;
    TempDir support;
    const std::filesystem::path folder = UpdatePackageDownloader::updatesDirectory(support.path());
    const UpdateFeed feed = c.setUp(server);
    EXPECT_EQ(attempt(feed, folder, server.trusting()), c.outcome) << c.name;
    // Nothing unverified is left, not even the private file the bytes went into.
    std::vector<std::string> expected;
    // On success the outcome is itself the file name, so it is also the one entry expected in the
    // folder.
    if (!c.outcome.starts_with("error:")) expected.push_back(c.outcome);
    EXPECT_EQ(namesIn(folder), expected) << c.name;
    if (!expected.empty()) {
      EXPECT_EQ(readFile(folder / c.outcome), package) << c.name;
      struct stat placed;
      // The mode is read only if stat succeeded, since the struct is not initialized. The package
      // must be readable and writable by its owner alone.
      ASSERT_EQ(::stat((folder / c.outcome).c_str(), &placed), 0);
      EXPECT_EQ(placed.st_mode & 0777, 0600u) << c.name;
    }
  }
}

TEST(UpdatePackageDownloaderTest, ANewDownloadReplacesTheOldPackageAndAnHTTPAddressIsNeverAsked) {
  UpdateFeedServer server;
  TempDir support;
  const std::filesystem::path folder = support / "Updates";
  std::filesystem::create_directories(folder);
  // The old file has the very name the new package will get, so placing it must overwrite rather
  // than fail or pick another name.
  writeFile(folder / "Quarn-2.0.tar.gz", "an older download");
  const UpdateFeed feed = server.publish("/Quarn-2.0.tar.gz", "fresh bytes");
  EXPECT_EQ(attempt(feed, folder, server.trusting()), "Quarn-2.0.tar.gz");
  EXPECT_EQ(readFile(folder / "Quarn-2.0.tar.gz"), "fresh bytes");

  LocalHTTPServer plain;
  // The copy keeps a valid size and digest, which leaves the scheme as the only ground for
  // refusal.
  UpdateFeed insecure = feed;
  insecure.url = plain.url("/Quarn-2.0.tar.gz");
  for (std::string url : {plain.url("/Quarn-2.0.tar.gz"), std::string("ftp://127.0.0.1/Quarn-2.0.tar.gz")}) {
    insecure.url = url;
    EXPECT_EQ(attempt(insecure, folder, server.trusting()), "error: Updates must be downloaded over HTTPS.") << url;
  }
  // The plain server would have logged a request even if its answer had been thrown away, so an
  // empty log shows the refusal came first.
  EXPECT_TRUE(plain.requests().empty());
  // The scheme's letter case does not matter.
  UpdateFeed capitals = feed;
  // Dropping the first five characters, "https", leaves "://" and the rest, so only the case of
  // the scheme changes.
  capitals.url = "HTTPS" + feed.url.substr(5);
  EXPECT_EQ(attempt(capitals, folder, server.trusting()), "Quarn-2.0.tar.gz");
}

TEST(UpdatePackageDownloaderTest, AnUnwritableSupportFolderGivesTheSystemsText) {
  UpdateFeedServer server;
  TempDir support;
  // Nobody gets write permission, not even the owner. Others keep read and execute so that the
  // child running as a different user can still enter the folder.
  std::filesystem::permissions(support.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
  const UpdateFeed feed = server.publish("/Quarn-2.0.tar.gz", "bytes");
  const std::filesystem::path folder = support / "Updates";
  // As a user who cannot write there (root drops its rights in a child); the failure comes before
  // any request, so the child never touches the network.
  std::optional<std::string> outcome =
      quarn::test::runWithoutPrivileges([&] { return attempt(feed, folder, server.trusting()); });
  // An empty result means there is no outcome to look at, so the test stops before the
  // dereferences below.
  ASSERT_TRUE(outcome);
  EXPECT_NE(outcome->find("Permission denied"), std::string::npos) << *outcome;
  EXPECT_TRUE(outcome->starts_with("error: ")) << *outcome;
  // The server belongs to this process, so its log would also show a request sent by the child.
  EXPECT_TRUE(server.server.requests().empty());
}

TEST(UpdatePackageDownloaderTest, AFeedWithoutSizeOrDigestIsRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    // Each change is applied to a complete, valid feed, so a row is refused for nothing but the
    // field it names.
    std::function<void(UpdateFeed&)> change;
    std::string outcome;
  };
  // A size of zero or below gets the same text as a missing one. INT64_MIN is included because it
  // has no positive counterpart, so negating it would overflow.
  const std::string incomplete = "error: The update feed must provide both a file size and SHA-256 checksum.";
  for (const Case& c : std::vector<Case>{
           {"no digest", [](UpdateFeed& f) { f.sha256.reset(); }, incomplete},
           {"no size", [](UpdateFeed& f) { f.size.reset(); }, incomplete},
           {"neither", [](UpdateFeed& f) { f.sha256.reset(), f.size.reset(); }, incomplete},
           // No package is empty: a size of nothing says as little as none.
           {"a size of 0", [](UpdateFeed& f) { f.size = 0; }, incomplete},
           {"a negative size", [](UpdateFeed& f) { f.size = -13; }, incomplete},
           {"the smallest size", [](UpdateFeed& f) { f.size = INT64_MIN; }, incomplete},
           {"a digest that is none", [](UpdateFeed& f) { f.sha256 = "abc"; },
            "error: The update feed contains an invalid SHA-256 checksum."},
       }) {
    UpdateFeedServer server;
    TempDir support;
    UpdateFeed feed = server.publish("/Quarn-2.0.tar.gz", "package bytes");
    c.change(feed);
    EXPECT_EQ(attempt(feed, support / "Updates", server.trusting()), c.outcome) << c.name;
    EXPECT_TRUE(server.server.requests().empty()) << c.name;
  }
}

TEST(UpdatePackageDownloaderTest, AProgramKilledWhileThePackageIsCheckedLeavesNothingUnderItsName) {
  TempDir support;
  const std::filesystem::path folder = support / "Updates";
  // The program is forked before the server's thread starts and is told the feed and the authority
  // it trusts through a pipe: a child forked beside a running thread may find a lock that thread
  // held, and wait on it for ever.
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(told[1]);
    // The parent's closing of its write end marks the end of the message. The child has closed its
    // own copy of that end, or this loop would wait for itself.
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    // The message is the feed's JSON on one line, then the path of the authority file. The first
    // newline splits them, so the JSON must not contain one.
    const size_t line = said.find('\n');
    const std::optional<UpdateFeed> feed = UpdateFeed::decode(said.substr(0, line));
    // Leaving with status 0 makes the parent's check for SIGKILL fail, so a garbled message cannot
    // pass for a kill. _exit runs no destructors, so the child does not remove the temporary
    // folder the parent still needs.
    if (!feed || line == std::string::npos) ::_exit(0);
    HTTPSFetch::Options trusting;
    trusting.caFile = said.substr(line + 1);
    // A program killed between the transfer and the end of the check: nothing after it runs.
    try {
      // SIGKILL cannot be caught, so no handler or destructor gets to remove the private file.
      UpdatePackageDownloader::download(*feed, folder, trusting,
                                        [](const std::filesystem::path&) { ::kill(::getpid(), SIGKILL); });
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(told[0]);
  {
    UpdateFeedServer server;
    // A package whose bytes are not the ones the feed's digest names.
    UpdateFeed feed = server.publish("/Quarn-2.0.tar.gz", "a package of some bytes");
    // With a wrong digest, a file found under the package's name could only have been placed
    // before the check.
    feed.sha256 = quarn::test::sha256Hex("other bytes");
    const std::string said = quarn::test::feedJSON(feed) + "\n" + server.trusting().caFile->string();
    // The result is kept for later so that the pipe is closed before the assertion can leave the
    // test; otherwise the child would go on waiting for the end of the message.
    const bool written = ::write(told[1], said.data(), said.size()) == ssize_t(said.size());
    ::close(told[1]);
    ASSERT_TRUE(written);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the check was never reached: " << status;
  }

  const std::vector<std::string> left = namesIn(folder);
  // One file shows that the transfer reached the disk, and its prefix that it had not been given
  // the package's name.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".download-")) << left[0];
  // The next check's sweep takes the private file away.
  UpdatePackageDownloader::sweepLeftovers(folder);
  EXPECT_TRUE(namesIn(folder).empty());
}

TEST(UpdatePackageDownloaderTest, AServerSendingMoreThanTheFeedsSizeIsCutOffAtThatSize) {
  UpdateFeedServer server;
  TempDir support;
  const std::filesystem::path folder = support / "Updates";
  // 300,000 bytes announced, 16 MiB sent: the transfer ends within a write of the announced size,
  // before the rest reaches the disk.
  const std::string piece(1 << 16, 'x');
  LocalHTTPServer::Response flood;
  // A chunked body has no Content-Length, so the client learns the real size only by counting what
  // arrives.
  flood.chunked = true;
  for (int i = 0; i < 256; ++i) flood.body.push_back({piece});
  server.server.route("/Quarn-2.0.tar.gz", flood);
  // The digest is well formed so that the feed is accepted; the size ends the download before the
  // digest matters.
  const UpdateFeed feed{"2.0", server.server.url("/Quarn-2.0.tar.gz"), {}, std::string(64, 'a'), 300000};

  const std::string outcome = attempt(feed, folder, server.trusting());
  const std::string prefix = "error: The update size did not match the feed. Expected 300000 bytes, got ";
  ASSERT_TRUE(outcome.starts_with(prefix)) << outcome;
  const long long received = std::stoll(outcome.substr(prefix.size()));
  // The write that crosses the limit is still counted. With full 16 KiB writes, 18 make 294,912
  // bytes and the 19th makes 311,296, which is past 300,000.
  EXPECT_GT(received, 300000);
  // libcurl hands the body over in writes of at most 16 KiB.
  EXPECT_LE(received, 300000 + (1 << 16)) << outcome;
  EXPECT_TRUE(namesIn(folder).empty());

  // An error page larger than the package is still a bad status.
  LocalHTTPServer::Response missing = flood;
  // Same oversized body, other status: the 404 must win over the size mismatch, which would hide
  // the real cause.
  missing.status = 404;
  server.server.route("/Quarn-2.0.tar.gz", missing);
  EXPECT_EQ(attempt(feed, folder, server.trusting()), "error: The update download failed with HTTP 404.");
}

TEST(UpdatePackageDownloaderTest, TheSweepRemovesLeftoversOfDownloadsButNeverARunningOnesFile) {
  UpdateFeedServer server;
  TempDir support;
  const std::filesystem::path folder = support / "Updates";
  std::filesystem::create_directories(folder);
  // What a download killed with the program leaves, beside what is not a download's.
  const std::string leftover = ".download-0B3C7D1E-6F4A-4E8B-9C2D-1A5B3C7D9E0F";
  writeFile(folder / leftover, "half a package");
  // The package and the "Helper" folder lack the ".download-" prefix, and both must outlast the
  // sweeps.
  writeFile(folder / "Quarn-1.9.tar.gz", "a verified package");
  std::filesystem::create_directories(folder / "Helper");

  // A download of another process in the same folder, waiting for the rest of its body.
  LocalHTTPServer::Response slow;
  slow.chunked = true;
  // The first piece is 15 bytes and the second 8, together the 23 the feed names. The long delay
  // before the second keeps the download open until it is cancelled.
  slow.body = {{"the first bytes"}, {"the rest", std::chrono::minutes(5)}};
  server.server.route("/Quarn-2.0.tar.gz", slow);
  const UpdateFeed feed{"2.0", server.server.url("/Quarn-2.0.tar.gz"), {}, std::string(64, 'a'), 23};
  HTTPSFetch::Options options = server.trusting();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  options.cancelled = cancelled;
  // The thread writes this string, so it may be read only after the join.
  std::string running;
  std::thread download([&] { running = attempt(feed, folder, options); });
  // A size above zero means the first piece has reached the disk, so the download is under way and
  // not merely about to start.
  auto runningFile = [&]() -> std::optional<std::string> {
    for (const std::string& name : namesIn(folder))
      if (name.starts_with(".download-") && name != leftover && std::filesystem::file_size(folder / name) > 0)
        return name;
    return std::nullopt;
  };
  while (!runningFile()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string live = *runningFile();

  UpdatePackageDownloader::sweepLeftovers(folder);
  EXPECT_TRUE(std::filesystem::exists(folder / live));
  // While any download runs nothing is swept: a leftover waits for the next check.
  EXPECT_TRUE(std::filesystem::exists(folder / leftover));

  // Without the flag the join would wait out the five minutes. The join must come before the
  // second sweep, which removes leftovers only once no download is running.
  cancelled->store(true);
  download.join();
  EXPECT_TRUE(running.starts_with("error: ")) << running;
  UpdatePackageDownloader::sweepLeftovers(folder);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Helper", "Quarn-1.9.tar.gz"}));
}
