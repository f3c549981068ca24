// Opening real gzip files through the flow, with a host that records what the window would show:
// the copy becomes the document named after the archive, a failure is shown, a cancellation is
// not, and a run given up installs nothing.
#include "App/DecompressionFlow.h"

#include <gtest/gtest.h>

#include "App/DocumentPerfMetrics.h"
#include "Model/ContentProvider.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace std::chrono_literals;
using quarn::test::TempDir;

namespace {

// Keeps what the flow last asked it to show or install in plain fields. Failures and recent files
// are lists, so a repeated or unexpected call shows up as an extra entry.
struct WindowHost final : DecompressionHost {
  // The folder for the copies is made here, so it exists before a flow asks for it.
  explicit WindowHost(const TempDir& temp) : copies(temp / "copies") { std::filesystem::create_directories(copies); }

  DocumentPerfMetrics& openMetrics() override { return perf; }
  std::optional<std::filesystem::path> temporaryDirectory() const override { return copies; }
  void showDecompressing(const std::string& message, std::function<void()> cancelRun) override {
    banner = message;
    // Kept so that a test can press Cancel by calling it; hiding the banner does not clear it.
    cancel = std::move(cancelRun);
  }
  void hideDecompressing() override { banner.reset(); }
  void presentOpenFailure(const std::filesystem::path& url, const std::string&) override { failures.push_back(url); }
  void installDecompressed(const std::shared_ptr<ContentProvider>& provider, const std::filesystem::path& copyURL,
                           const DocumentIdentity& identity, std::optional<DetectedEncoding>) override {
    // Thrown before anything is recorded, so a refused copy leaves the fields as the previous open
    // set them.
    if (refuseInstall) throw std::runtime_error("no buffer");
    // The whole content is copied into a string, so the checks do not depend on the provider
    // living on.
    const Bytes bytes = provider->bytes({0, provider->byteCount()});
    installed = std::string(bytes.begin(), bytes.end());
    installedCopy = copyURL;
    installedIdentity = identity;
  }
  void addToRecents(const std::filesystem::path& archiveURL) override { recents.push_back(archiveURL); }

  std::filesystem::path copies;
  DocumentPerfMetrics perf;
  std::optional<std::string> banner;
  std::function<void()> cancel;
  std::vector<std::filesystem::path> failures;
  bool refuseInstall = false;
  // Empty until something is installed, which keeps "nothing installed" apart from an installed
  // empty file.
  std::optional<std::string> installed;
  std::filesystem::path installedCopy;
  std::optional<DocumentIdentity> installedIdentity;
  std::vector<std::filesystem::path> recents;
};

// The completions' answers in order, once each has come.
struct Answers {
  // The completion holds a pointer to this object, so the object must still be there whenever an
  // answer can arrive.
  std::function<void(bool)> next() {
    return [this](bool opened) { given.push_back(opened); };
  }
  // The count is the total since the start, not the number of new answers: the third open of a
  // test waits for 3.
  bool waitFor(size_t count) {
    return MainQueue::runUntil([&] { return given.size() >= count; }, 10s);
  }
  std::vector<bool> given;
};

// The plain file gets a "plain-" prefix, so the name left when ".gz" is dropped belongs to no file
// in the folder.
std::filesystem::path gzipped(const TempDir& temp, const std::string& name, const std::string& contents) {
  const std::filesystem::path plain = temp / ("plain-" + name);
  test::writeFile(plain, contents);
  const std::filesystem::path archive = temp / (name + ".gz");
  test::gzipFile(plain, archive);
  return archive;
}

}  // namespace

TEST(DecompressionFlowTest, TheCopyBecomesTheDocumentNamedAfterTheArchiveAndFailuresAreShown) {
  TempDir temp;
  WindowHost host(temp);
  DecompressionFlow flow(host);
  Answers answers;

  const std::filesystem::path archive = gzipped(temp, "server.log", "first line\nsecond line\n");
  flow.open(archive, std::nullopt, answers.next());
  // The run and its banner are there as soon as open returns, before the main queue has turned
  // once.
  EXPECT_TRUE(flow.isRunning());
  EXPECT_EQ(host.banner, "Decompressing \u201Cserver.log.gz\u201D\u2026");
  ASSERT_TRUE(answers.waitFor(1));
  EXPECT_EQ(answers.given, std::vector<bool>{true});
  EXPECT_FALSE(flow.isRunning());
  EXPECT_EQ(host.banner, std::nullopt);
  EXPECT_EQ(host.installed, "first line\nsecond line\n");
  EXPECT_EQ(host.installedCopy.parent_path(), host.copies);
  ASSERT_TRUE(host.installedIdentity);
  EXPECT_EQ(host.installedIdentity->name, "server.log.gz");
  // The language goes by the archive's path without ".gz". No such file exists here, so the path
  // serves as a name only.
  EXPECT_EQ(host.installedIdentity->languageURL, temp / "server.log");
  EXPECT_EQ(host.recents, std::vector<std::filesystem::path>{archive});
  EXPECT_TRUE(host.failures.empty());

  // Not gzip at all, and a copy the window cannot take: both shown, neither in the recent files.
  const std::filesystem::path notGzip = temp / "notes.gz";
  // The name ends in ".gz" but the content is not gzip, so the failure comes from reading the
  // file.
  test::writeFile(notGzip, "plain text, not compressed");
  flow.open(notGzip, std::nullopt, answers.next());
  ASSERT_TRUE(answers.waitFor(2));
  // This time the archive is sound and the host throws while installing; the flow has to catch
  // that and report it like any other failure.
  host.refuseInstall = true;
  flow.open(archive, std::nullopt, answers.next());
  ASSERT_TRUE(answers.waitFor(3));
  EXPECT_EQ(answers.given, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(host.failures, (std::vector<std::filesystem::path>{notGzip, archive}));
  // The one entry is from the first open; neither failure added another.
  EXPECT_EQ(host.recents.size(), 1u);
  EXPECT_EQ(host.banner, std::nullopt);
}

TEST(DecompressionFlowTest, ARunGivenUpInstallsNothingAndShowsNoFailure) {
  TempDir temp;
  WindowHost host(temp);
  Answers answers;
  const std::filesystem::path first = gzipped(temp, "a.txt", std::string(1 << 20, 'a'));
  const std::filesystem::path second = gzipped(temp, "b.txt", "b\n");
  {
    DecompressionFlow flow(host);
    // Cancel in the banner.
    flow.open(first, std::nullopt, answers.next());
    // Cancelling ends the run and hides the banner at once, while the answer waits for the queue.
    // A caller is thus not called back from inside its own cancel.
    host.cancel();
    EXPECT_FALSE(flow.isRunning());
    EXPECT_EQ(host.banner, std::nullopt);
    EXPECT_TRUE(answers.given.empty()) << "the completion comes on a later turn";
    ASSERT_TRUE(answers.waitFor(1));

    // A second open replaces the first.
    flow.open(first, std::nullopt, answers.next());
    // The replaced run still owes its completion an answer: it gets false, and then the second
    // gets true, which makes three with the cancelled one.
    flow.open(second, std::nullopt, answers.next());
    ASSERT_TRUE(answers.waitFor(3));
    EXPECT_EQ(answers.given, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(host.installed, "b\n");

    // The flow ends with a run going.
    host.installed.reset();
    // Nothing waits for this run: the block ends and destroys the flow while the host and the
    // answers live on.
    flow.open(first, std::nullopt, answers.next());
  }
  // The condition is never true, so the queue runs for the full half second and a late
  // installation would have its chance to show.
  MainQueue::runUntil([] { return false; }, 500ms);
  EXPECT_EQ(host.installed, std::nullopt);
  EXPECT_TRUE(host.failures.empty());
}
