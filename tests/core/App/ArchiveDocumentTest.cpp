#include "App/ArchiveDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Persistence/AtomicSaver.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

class RecordingHost final : public ArchiveOpenHost {
 public:
  void installDocument(std::shared_ptr<ContentProvider> installed, const fs::path& documentURL,
                       const fs::path& archiveURL) override {
    if (refuseInstall) throw QuarnError("File is too large for this editor's byte offsets.");
    provider = std::move(installed);
    document = documentURL;
    archive = archiveURL;
  }
  void presentOpenFailure(const fs::path& url, const std::string& description) override {
    failures.emplace_back(url, description);
  }

  std::shared_ptr<ContentProvider> provider;
  fs::path document;
  fs::path archive;
  std::vector<std::pair<fs::path, std::string>> failures;
  bool refuseInstall = false;
};

size_t entriesIn(const fs::path& folder) {
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

GzipDecompressor::Options anyFreeSpace() {
  GzipDecompressor::Options options;
  options.freeSpaceMargin = 0;
  return options;
}

}  // namespace

TEST(ArchiveDocumentTest, OpensTheInflatedCopyAndDropsItWithTheDocument) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  writeFile(dir / "server.log", "GET /\nPOST /login\n");
  gzipFile(dir / "server.log", dir / "server.log.gz");

  RecordingHost host;
  ASSERT_TRUE(ArchiveDocument::openDecompressed(dir / "server.log.gz", host, anyFreeSpace(), dir / "tmp"));
  EXPECT_TRUE(host.failures.empty());
  EXPECT_EQ(host.archive, dir / "server.log.gz");
  EXPECT_EQ(host.document.parent_path(), dir / "tmp");
  EXPECT_TRUE(host.document.filename().string().starts_with("quarn-gz-"));
  EXPECT_TRUE(host.document.filename().string().ends_with("-server.log"));
  ASSERT_NE(host.provider, nullptr);
  EXPECT_EQ(toString(host.provider->bytes({0, 100})), "GET /\nPOST /login\n");
  EXPECT_EQ(host.provider->storageDescription(), "Decompressed archive · Save As required");

  host.provider.reset();
  EXPECT_EQ(entriesIn(dir / "tmp"), 0u);
}

TEST(ArchiveDocumentTest, FailuresAreShownAndLeaveNoCopyBehind) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  writeFile(dir / "plain", "some text\n");
  gzipFile(dir / "plain", dir / "good.gz");
  writeFile(dir / "truncated.gz", readFile(dir / "good.gz").substr(0, 12));
  writeFile(dir / "garbage.gz", readFile(dir / "good.gz") + "junk");

  struct Case {
    const char* archive;
    bool refuseInstall;
    std::string message;
  } cases[] = {
      {"truncated.gz", false, "truncated or corrupt gzip stream"},
      {"garbage.gz", false, "corrupt gzip data (-3)"},
      {"missing.gz", false, "cannot read missing.gz"},
      {"good.gz", true, "File is too large for this editor's byte offsets."},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.refuseInstall = c.refuseInstall;
    EXPECT_FALSE(ArchiveDocument::openDecompressed(dir / c.archive, host, anyFreeSpace(), dir / "tmp")) << c.archive;
    EXPECT_EQ(host.failures, (std::vector<std::pair<fs::path, std::string>>{{dir / c.archive, c.message}}));
    EXPECT_EQ(entriesIn(dir / "tmp"), 0u) << c.archive;
  }

  // A cancelled inflation was the user's choice: nothing is shown.
  RecordingHost host;
  GzipDecompressor::Options options = anyFreeSpace();
  auto token = std::make_shared<CancellationToken>();
  token->cancel();
  options.cancellation = token;
  EXPECT_FALSE(ArchiveDocument::openDecompressed(dir / "good.gz", host, options, dir / "tmp"));
  EXPECT_TRUE(host.failures.empty());
  EXPECT_EQ(entriesIn(dir / "tmp"), 0u);
}

TEST(ArchiveDocumentTest, CopiesGoToThePrivateTemporaryFolderAndCanBeMadeOffTheMainThread) {
  TempDir dir;
  writeFile(dir / "data.csv", "a,b\n1,2\n");
  gzipFile(dir / "data.csv", dir / "data.csv.gz");
  ScopedEnvironment environment;
  environment.set("TMPDIR", (dir / "system-tmp").string());
  fs::create_directory(dir / "system-tmp");

  std::optional<ArchiveDocument::Prepared> prepared;
  GlobalQueue::async([&] {
    auto result = ArchiveDocument::prepare(dir / "data.csv.gz", anyFreeSpace());
    MainQueue::async([&, result] { prepared = result; });
  });
  ASSERT_TRUE(MainQueue::runUntil([&] { return prepared.has_value(); }, std::chrono::seconds(30)));

  const fs::path privateFolder = prepared->temporaryURL.parent_path();
  EXPECT_EQ(privateFolder.parent_path(), dir / "system-tmp");
  EXPECT_TRUE(privateFolder.filename().string().starts_with("quarn-" + std::to_string(::geteuid()) + "-"));
  struct stat status {};
  ASSERT_EQ(::lstat(privateFolder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(toString(prepared->provider->bytes({0, 100})), "a,b\n1,2\n");
}

TEST(ArchiveDocumentTest, ArchivesAreSavedOnlyUnderANewName) {
  TempDir dir;
  writeFile(dir / "app.log", "x\n");
  gzipFile(dir / "app.log", dir / "app.log.gz");
  fs::create_directory(dir / "tmp");
  auto archive = ArchiveDocument::prepare(dir / "app.log.gz", anyFreeSpace(), dir / "tmp").provider;
  auto plain = std::make_shared<InMemoryContentProvider>(toBytes("text"));

  using ArchiveDocument::SaveAsProposal;
  EXPECT_EQ(ArchiveDocument::saveAsProposal(archive.get(), std::nullopt),
            (SaveAsProposal{"app.log", "Save a decompressed copy. The original archive will remain unchanged."}));
  EXPECT_EQ(ArchiveDocument::saveAsProposal(plain.get(), dir / "notes.md"), (SaveAsProposal{"notes.md", ""}));
  EXPECT_EQ(ArchiveDocument::saveAsProposal(plain.get(), std::nullopt), (SaveAsProposal{"Untitled.txt", ""}));
  EXPECT_TRUE(ArchiveDocument::saveRequiresSaveAs(archive.get()));
  EXPECT_FALSE(ArchiveDocument::saveRequiresSaveAs(plain.get()));

  const std::string refusal =
      "This document was decompressed from an archive. Use Save As to save a separate plain file; the original "
      "archive cannot be updated yet.";
  auto refusalFor = [&](ContentProvider* provider, std::optional<fs::path> target) -> std::string {
    try {
      ArchiveDocument::checkWriteAllowed(provider, target);
      return "allowed";
    } catch (const AtomicSaver::SaveError& error) {
      return error.message;
    }
  };
  EXPECT_EQ(refusalFor(archive.get(), std::nullopt), refusal);
  EXPECT_EQ(refusalFor(archive.get(), dir / "app.log.gz"), refusal);
  EXPECT_EQ(refusalFor(archive.get(), dir / "tmp" / ".." / "app.log.gz"), refusal);
  EXPECT_EQ(refusalFor(archive.get(), dir / "app.log"), "allowed");
  EXPECT_EQ(refusalFor(plain.get(), std::nullopt), "allowed");
}
