/*
 * Unpacks small gzip files and checks where the copy lands, who may read it and where its text may
 * be saved. Each test builds a plain file and its archive in a folder of its own, so the paths
 * compared are real ones. The first test prepares the copy on a worker queue and takes the result
 * on the main queue. The second passes the copy's provider, and an in-memory one for contrast, to
 * the save rules.
 */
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

// With a margin of zero the tests depend as little as they can on how full the disk is.
GzipDecompressor::Options anyFreeSpace() {
  GzipDecompressor::Options options;
  options.freeSpaceMargin = 0;
  return options;
}

}  // namespace

TEST(ArchiveDocumentTest, CopiesGoToThePrivateTemporaryFolderAndCanBeMadeOffTheMainThread) {
  TempDir dir;
  writeFile(dir / "data.csv", "a,b\n1,2\n");
  gzipFile(dir / "data.csv", dir / "data.csv.gz");
  ScopedEnvironment environment;
  // This test passes no folder to prepare, so the copy's place comes from the environment, which
  // must be set before the worker starts.
  environment.set("TMPDIR", (dir / "system-tmp").string());
  fs::create_directory(dir / "system-tmp");

  std::optional<ArchiveDocument::Prepared> prepared;
  // The locals are captured by reference, so the test has to wait for both blocks. The result is
  // copied into the inner one, and only the main queue writes it to the optional.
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
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // read, write and search for the owner.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // The range asks for 100 bytes of an 8-byte text; the answer stops where the content does.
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
  // Turns the check's exception into a string, so a refusal and a pass compare alike; an exception
  // of another type still fails the test.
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
  // The detour through tmp leads back to the archive itself, so comparing the paths as written
  // would miss it.
  EXPECT_EQ(refusalFor(archive.get(), dir / "tmp" / ".." / "app.log.gz"), refusal);
  EXPECT_EQ(refusalFor(archive.get(), dir / "app.log"), "allowed");
  EXPECT_EQ(refusalFor(plain.get(), std::nullopt), "allowed");
}
