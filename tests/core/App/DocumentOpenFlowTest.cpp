// Opening real files through the flow, with a host that records what the window would do: a file
// that opens is installed under its own name and goes to the recent files, a failure is shown once
// and leaves neither an installation nor timings behind, and the copy of an archive is loaded
// again by inflating the archive anew.
#include "App/DocumentOpenFlow.h"

#include <gtest/gtest.h>

#include "App/DocumentPerfMetrics.h"
#include "App/DocumentSession.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/GzipDecompressor.h"
#include "Storage/InMemoryContentProvider.h"
#include "Storage/LocalFileProvider.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::TempDir;

namespace {

// Stands in for the window: it records each call the flow makes and opens or shows nothing itself.
// The metrics are real, so the tests can check that the flow balances its begins and ends. The
// clock callback captures this object's address, so a host must stay where it was constructed.
struct WindowHost final : DocumentOpenHost {
  DocumentPerfMetrics& openMetrics() override { return perf; }
  const DocumentSession& shownSession() const override { return session; }
  void install(const std::shared_ptr<ContentProvider>& provider, const std::optional<std::filesystem::path>& url,
               const DocumentIdentity& identity, std::optional<DetectedEncoding> forced) override {
    // The open is in progress while the document is installed.
    depthWhileInstalling = perf.openDepth;
    // Thrown after the depth is noted but before anything is recorded, so a refused document
    // leaves no entry in the installed list. The flow has to catch this and pass its text to the
    // failure callback.
    if (refuseInstall) throw std::runtime_error("The buffer could not be made.");
    installed.push_back({provider, url, identity, forced});
  }
  void openArchive(const std::filesystem::path& archiveURL, std::optional<DetectedEncoding> forced) override {
    archives.emplace_back(archiveURL, forced);
  }
  // The first argument is not always a path on disk: a document without a URL is reported under
  // its name, "Untitled".
  void presentOpenFailure(const std::filesystem::path& url, const std::string& message) override {
    failures.emplace_back(url, message);
  }
  void addToRecents(const std::filesystem::path& url) override { recents.push_back(url); }

  // Holds what one install call received. The shared pointer keeps the provider alive, so a test
  // can still read its size after the flow has returned.
  struct Installed {
    std::shared_ptr<ContentProvider> provider;
    std::optional<std::filesystem::path> url;
    DocumentIdentity identity;
    std::optional<DetectedEncoding> forced;
  };

  // Must be declared before the metrics, whose clock reads it. Each reading moves it on by
  // 1,000,000 nanoseconds, or 1 ms, so a timed open has a nonzero duration without any waiting.
  uint64_t clock = 0;
  DocumentPerfMetrics perf{[this] { return clock += 1'000'000; }};
  // The document on show, as the flow sees it. Left at its default, no archive copy is on show and
  // files open as themselves.
  DocumentSession session;
  bool refuseInstall = false;
  // Holds the depth seen by the latest install only, so it must be read before another open
  // overwrites it.
  int64_t depthWhileInstalling = 0;
  std::vector<Installed> installed;
  std::vector<std::pair<std::filesystem::path, std::optional<DetectedEncoding>>> archives;
  std::vector<std::pair<std::filesystem::path, std::string>> failures;
  std::vector<std::filesystem::path> recents;
};

}  // namespace

TEST(DocumentOpenFlowTest, AFileThatOpensIsInstalledUnderItsNameTimedAndRecent) {
  TempDir temp;
  test::writeFile(temp / "server.log", "first\nsecond\n");
  WindowHost host;
  DocumentOpenFlow flow(host);

  EXPECT_TRUE(flow.loadFile(temp / "server.log", DetectedEncoding::latin1()));

  ASSERT_EQ(host.installed.size(), 1u);
  const WindowHost::Installed& installed = host.installed.front();
  // "first\n" is 6 bytes and "second\n" is 7, which makes 13.
  EXPECT_EQ(installed.provider->byteCount(), 13u);
  EXPECT_EQ(installed.url, temp / "server.log");
  EXPECT_EQ(installed.identity.name, "server.log");
  EXPECT_EQ(installed.identity.languageURL, temp / "server.log");
  EXPECT_EQ(installed.forced, DetectedEncoding::latin1());
  // Timed from the outer begin, around the inner one, to the outer end.
  EXPECT_EQ(host.depthWhileInstalling, 2);
  EXPECT_EQ(host.perf.openDepth, 0);
  // The time is set only when the outermost open completes, so a value here means that both levels
  // were closed as successes and not abandoned.
  EXPECT_TRUE(host.perf.openToReadyMs.has_value());
  EXPECT_EQ(host.recents, std::vector<std::filesystem::path>{temp / "server.log"});
  EXPECT_TRUE(host.failures.empty());
}

TEST(DocumentOpenFlowTest, AFailedOpenIsShownOnceAndLeavesNothingBehind) {
  TempDir temp;
  test::writeFile(temp / "present.txt", "text");
  struct Case {
    const char* name;
    std::filesystem::path file;
    bool refuseInstall;
    const char* message;  // a part of the message shown
  };
  // The two cases fail at different stages: the first has no file to read, while the second gets
  // as far as the host's install. The empty message matches any text, since the system's wording
  // for a missing file is not fixed here. For that case the check that the message is not empty
  // does the work.
  const Case cases[] = {
      {"a missing file", temp / "missing.txt", false, ""},
      {"a buffer that cannot be made", temp / "present.txt", true, "The buffer could not be made."},
  };
  for (const Case& c : cases) {
    WindowHost host;
    host.refuseInstall = c.refuseInstall;
    DocumentOpenFlow flow(host);

    EXPECT_FALSE(flow.loadFile(c.file, std::nullopt)) << c.name;

    // Exactly one, even though the refused install fails inside two nested opens: the outer level
    // must not show it again.
    ASSERT_EQ(host.failures.size(), 1u) << c.name;
    EXPECT_EQ(host.failures.front().first, c.file) << c.name;
    EXPECT_FALSE(host.failures.front().second.empty()) << c.name;
    EXPECT_NE(host.failures.front().second.find(c.message), std::string::npos) << c.name;
    EXPECT_TRUE(host.installed.empty()) << c.name;
    EXPECT_TRUE(host.recents.empty()) << c.name;
    EXPECT_EQ(host.perf.openDepth, 0) << c.name;
    // A depth of zero alone would also follow a completed open. The missing start and missing time
    // show that the open was abandoned.
    EXPECT_FALSE(host.perf.openStartedAt.has_value()) << c.name;
    EXPECT_FALSE(host.perf.openToReadyMs.has_value()) << c.name;
  }
}

TEST(DocumentOpenFlowTest, LoadingTheCopyOfAnArchiveAgainInflatesTheArchive) {
  TempDir temp;
  test::writeFile(temp / "plain", "inside\n");
  test::gzipFile(temp / "plain", temp / "server.log.gz");
  std::filesystem::create_directories(temp / "copies");
  auto archive = std::make_shared<DecompressedArchive>(temp / "server.log.gz", temp / "copies");
  // Writes the inflated copy to the temporary path, which the session below then shows as its
  // file.
  GzipDecompressor::decompress(archive->archiveURL, archive->temporaryURL);

  WindowHost host;
  // The flow can tell that a path is the copy of an archive only from the shown session, so the
  // provider that carries the archive and the copy's path must both be in place before loading.
  host.session.provider = makeArchiveProvider(archive, std::make_shared<LocalFileProvider>(archive->temporaryURL));
  host.session.fileURL = archive->temporaryURL;
  DocumentOpenFlow flow(host);

  // Asking for the copy's path hands the archive's own path to the host, along with the forced
  // encoding. The host here only records that request, so nothing is installed and nothing becomes
  // recent.
  EXPECT_TRUE(flow.loadFile(archive->temporaryURL, DetectedEncoding::utf8()));
  ASSERT_EQ(host.archives.size(), 1u);
  EXPECT_EQ(host.archives.front().first, temp / "server.log.gz");
  EXPECT_EQ(host.archives.front().second, DetectedEncoding::utf8());
  EXPECT_TRUE(host.installed.empty());
  EXPECT_TRUE(host.recents.empty());
  EXPECT_EQ(host.perf.openDepth, 0);

  // Another file while the copy shows opens as itself, and so does the archive: as raw bytes.
  EXPECT_TRUE(flow.loadFile(temp / "server.log.gz", std::nullopt));
  // Still the one request from before: naming the archive itself does not inflate it again. The
  // installed size equals the compressed file's size on disk, which shows that its bytes were
  // taken as they are.
  EXPECT_EQ(host.archives.size(), 1u);
  ASSERT_EQ(host.installed.size(), 1u);
  EXPECT_EQ(host.installed.front().provider->byteCount(), std::filesystem::file_size(temp / "server.log.gz"));
}

TEST(DocumentOpenFlowTest, AProviderMadeElsewhereIsNamedByItsIdentityURLOrUntitled) {
  WindowHost host;
  DocumentOpenFlow flow(host);
  // One empty provider serves all the calls, so the names can come only from the URL and identity
  // passed in.
  auto provider = std::make_shared<InMemoryContentProvider>(Bytes{});

  // A given identity is used as it stands. Without one the name is the last part of the URL, so
  // "/data/notes.md" gives "notes.md", and without either it is "Untitled".
  EXPECT_TRUE(flow.setUpDocument(provider, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(flow.setUpDocument(provider, std::filesystem::path("/data/notes.md"), std::nullopt, std::nullopt));
  DocumentIdentity remote{"host: notes.md", "/srv", std::filesystem::path("/srv/notes.md")};
  EXPECT_TRUE(flow.setUpDocument(provider, std::nullopt, remote, DetectedEncoding::windows1252()));

  ASSERT_EQ(host.installed.size(), 3u);
  EXPECT_EQ(host.installed[0].identity.name, "Untitled");
  EXPECT_FALSE(host.installed[0].url.has_value());
  EXPECT_EQ(host.installed[1].identity.name, "notes.md");
  EXPECT_EQ(host.installed[2].identity.name, "host: notes.md");
  EXPECT_EQ(host.installed[2].forced, DetectedEncoding::windows1252());
  // Called directly, the setup opens one level. Loading a file wraps it in a second one, hence the
  // 2 in the first test.
  EXPECT_EQ(host.depthWhileInstalling, 1);
  // Only a file opened from disk is recent.
  EXPECT_TRUE(host.recents.empty());

  // The same flow and host are used again, so this also shows that a failure after three
  // successful installs still brings the depth back to zero.
  host.refuseInstall = true;
  EXPECT_FALSE(flow.setUpDocument(provider, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_EQ(host.failures.size(), 1u);
  EXPECT_EQ(host.failures.front().first, "Untitled");
  EXPECT_EQ(host.failures.front().second, "The buffer could not be made.");
  EXPECT_EQ(host.perf.openDepth, 0);
}
