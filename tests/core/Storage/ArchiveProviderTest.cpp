/*
 * Takes gzip archives from file to content provider and checks what becomes of the inflated copy.
 * The helper compresses a text, inflates it to the path chosen by DecompressedArchive and wraps a
 * local provider over that copy. The archive object owns the copy on disk, and the provider shares
 * that ownership, so the tests drop the two handles in a chosen order to see when files vanish.
 * The remaining cases cover the copy's name, reads through it, and the export targets that are
 * refused.
 */
#include "Storage/ArchiveProvider.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "Persistence/DeltaJournal.h"
#include "Storage/GzipDecompressor.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Holds both owners of the copy, so a test can release them one at a time or both at once.
struct Opened {
  std::shared_ptr<DecompressedArchive> archive;
  std::shared_ptr<ContentProvider> provider;
};

// The order matters: the tmp folder has to exist before the copy is written, and the copy before a
// local provider is opened on it. DecompressedArchive picks the copy's path, and decompress fills
// it.
Opened openArchive(const TempDir& dir, const std::string& name, const std::string& content) {
  writeFile(dir / "plain", content);
  gzipFile(dir / "plain", dir / name);
  fs::create_directories(dir / "tmp");
  auto archive = std::make_shared<DecompressedArchive>(dir / name, dir / "tmp");
  GzipDecompressor::decompress(archive->archiveURL, archive->temporaryURL);
  return {archive, makeArchiveProvider(archive, std::make_shared<LocalFileProvider>(archive->temporaryURL))};
}

}  // namespace

TEST(DecompressedArchiveTest, NamesTheCopyAfterTheArchiveWithoutItsLastExtension) {
  struct Case {
    const char* archive;
    const char* suffix;
  } cases[] = {{"app.log.gz", "app.log"}, {"a.tar.gz", "a.tar"}, {"notes", "notes"}, {"data.GZ", "data"}};
  // Accepts an uppercase version 4 UUID: the third group starts with 4 and the fourth with 8, 9, A
  // or B. The last group captures the rest, so app.log.gz must yield "app.log", and data.GZ shows
  // that the case of the extension doesn't matter.
  const std::regex uuid("quarn-gz-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}-(.*)");
  for (const Case& c : cases) {
    DecompressedArchive archive(fs::path("/data") / c.archive, "/private/tmp");
    EXPECT_EQ(archive.archiveURL, fs::path("/data") / c.archive);
    EXPECT_EQ(archive.temporaryURL.parent_path(), fs::path("/private/tmp"));
    std::smatch match;
    // The match keeps iterators into this string, so it has to be a named local that outlives the
    // comparison below.
    const std::string name = archive.temporaryURL.filename().string();
    ASSERT_TRUE(std::regex_match(name, match, uuid)) << name;
    EXPECT_EQ(match[1], c.suffix);
  }
  // The same archive and folder give a new name each time, so two openings don't share a copy.
  EXPECT_NE(DecompressedArchive("/a.gz", "/t").temporaryURL, DecompressedArchive("/a.gz", "/t").temporaryURL);
}

TEST(DecompressedArchiveTest, ReleasingTheProviderDeletesTheCopyAndItsJournal) {
  TempDir dir;
  Opened opened = openArchive(dir, "app.log.gz", "line one\nline two\n");
  const fs::path copy = opened.archive->temporaryURL;
  const fs::path journal = DeltaJournalStore::journalURL(copy);
  // The content is a mere placeholder; the file only has to exist so that its removal can be seen.
  writeFile(journal, "{}");
  EXPECT_EQ(readFile(copy), "line one\nline two\n");

  opened.archive.reset();
  EXPECT_TRUE(fs::exists(copy)) << "the provider keeps the copy alive";
  // This was the last owner, so the copy and the journal beside it go now, while the archive
  // itself stays.
  opened.provider.reset();
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(fs::exists(dir / "app.log.gz"));

  // An archive whose inflation never produced a copy is released quietly.
  { DecompressedArchive unused(dir / "app.log.gz", dir / "tmp"); }
}

// An archive whose name is as long as the folder allows: the copy's name keeps the UUID and the
// content's extension and fits; the copy and its journal work and go with the provider.
TEST(DecompressedArchiveTest, ALongArchiveNameStillGivesAUsableCopy) {
  TempDir dir;
  // 248 + 7 characters make 255, the usual limit for one file name. The copy's prefix alone,
  // "quarn-gz-", the UUID and a dash, takes 9 + 36 + 1 = 46, so the archive's name can't be
  // carried over whole.
  const std::string name = std::string(248, 'L') + ".log.gz";
  Opened opened = openArchive(dir, name, "line one\n");
  const fs::path copy = opened.archive->temporaryURL;
  const std::string copyName = copy.filename().string();
  EXPECT_LE(copyName.size(), 255u);
  EXPECT_TRUE(copyName.starts_with("quarn-gz-")) << copyName;
  EXPECT_TRUE(copyName.ends_with(std::string(100, 'L') + ".log")) << copyName;
  EXPECT_EQ(readFile(copy), "line one\n");
  EXPECT_NE(DecompressedArchive(dir / name, dir / "tmp").temporaryURL, copy);

  const fs::path journal = DeltaJournalStore::journalURL(copy);
  // The journal's name is derived from the copy's and has to fit the same limit.
  EXPECT_LE(journal.filename().string().size(), 255u);
  // The 9 is the length of "line one\n", covered here by one original segment from 0 to 9.
  DeltaJournalStore::write(DeltaJournal{copy.string(), 9, std::nullopt, {SaveSegment::original({0, 9})}}, journal);
  EXPECT_TRUE(fs::exists(journal));
  // Assigning an empty Opened drops both handles in one step, so no owner is left.
  opened = {};
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(journal));
}

TEST(ArchiveProviderTest, AnswersThroughTheCopyAndRequiresSaveAs) {
  TempDir dir;
  Opened opened = openArchive(dir, "app.log.gz", "0123456789");
  ContentProvider& provider = *opened.provider;
  EXPECT_EQ(provider.storageDescription(), "Decompressed archive · Save As required");
  EXPECT_EQ(provider.byteCount(), 10u);
  // Ranges are half-open: 2 to 5 gives three bytes.
  EXPECT_EQ(toString(provider.bytes({2, 5})), "234");

  // Callers find these abilities by dynamic_cast, so the archive provider has to offer the
  // interfaces itself. Each cast is asserted before the pointer is used.
  auto* baseline = dynamic_cast<FileBaselineProviding*>(&provider);
  ASSERT_NE(baseline, nullptr);
  // The identity is that of the inflated copy, not of the archive.
  EXPECT_EQ(baseline->openedFileIdentity(), FileIdentityReader::identity(opened.archive->temporaryURL));
  auto* availability = dynamic_cast<OriginalByteAvailability*>(&provider);
  ASSERT_NE(availability, nullptr);
  ASSERT_NE(dynamic_cast<CrashSafeFallbackStorage*>(&provider), nullptr);
  auto* saveAs = dynamic_cast<SaveAsRequiredStorage*>(&provider);
  ASSERT_NE(saveAs, nullptr);
  EXPECT_EQ(saveAs->sourceURL(), dir / "app.log.gz");
  EXPECT_EQ(saveAs->saveAsMessage(), "Save a decompressed copy. The original archive will remain unchanged.");

  // A copy changed underneath is noticed in safe mode, as for any local file.
  dynamic_cast<CrashSafeFallbackStorage*>(&provider)->enterSafeMode();
  // Asked before the change, so the later answer can only come from the write in between.
  EXPECT_FALSE(availability->originalBytesUnavailable());
  writeFile(opened.archive->temporaryURL, "changed!!!!");
  EXPECT_TRUE(availability->originalBytesUnavailable());
}

TEST(ArchiveProviderTest, RefusesExportsOntoTheArchiveOrItsCopyHoweverWritten) {
  TempDir dir;
  Opened opened = openArchive(dir, "app.log.gz", "content");
  auto* saveAs = dynamic_cast<SaveAsRequiredStorage*>(opened.provider.get());
  ASSERT_NE(saveAs, nullptr);
  // The alias points back at the folder itself, so every file in it gains a second path.
  fs::create_directory_symlink(dir.path(), dir / "alias");
  fs::create_symlink(dir / "app.log.gz", dir / "link-to-archive");
  fs::create_directory(dir / "sub");

  // Refused targets reach the archive or its copy directly, through a linked folder, a ".." step
  // or a linked file. Allowed ones share at most the file name, and new-folder doesn't even exist.
  struct Case {
    fs::path target;
    bool allowed;
  } cases[] = {
      {dir / "app.log.gz", false},
      {dir / "alias" / "app.log.gz", false},
      {dir / "sub" / ".." / "app.log.gz", false},
      {dir / "link-to-archive", false},
      {opened.archive->temporaryURL, false},
      {dir / "alias" / "tmp" / opened.archive->temporaryURL.filename(), false},
      {dir / "app.log", true},
      {dir / "sub" / "app.log.gz", true},
      {dir / "alias" / "new-folder" / "app.log.gz", true},
  };
  for (const Case& c : cases) EXPECT_EQ(saveAs->allowsExport(c.target), c.allowed) << c.target;

  // Relative targets are taken from the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back below. The checks in
  // between are EXPECTs, which don't return early and skip that.
  fs::current_path(dir / "sub");
  EXPECT_FALSE(saveAs->allowsExport("../app.log.gz"));
  EXPECT_TRUE(saveAs->allowsExport("app.log"));
  fs::current_path(before);
}
