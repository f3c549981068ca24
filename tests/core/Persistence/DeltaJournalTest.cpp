/*
 * Pins down the recovery journal: the JSON text of a DeltaJournal, the errors for text that does
 * not decode, and the rules DeltaJournalStore applies to the file holding it. A journal names the
 * original file, its size and optionally its identity, and carries a save plan in which kept parts
 * are ranges and new bytes are base64. The store derives the journal's path from the document's
 * path, writes, reads and removes the file, and compares the recorded baseline with the file on
 * disk. Two helpers turn exceptions into strings so that tables of messages can be compared
 * directly.
 */
#include "Persistence/DeltaJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Describes one edit of a 1000-byte file: bytes 100 to 104 are replaced by the five bytes of
// "HELLO", so the length stays the same. The half second in the time is exact in a double and
// prints without rounding. The encoding test spells this journal out in full, so a change here
// must be made there too.
DeltaJournal sampleJournal() {
  DeltaJournal journal;
  journal.originalPath = "/logs/app.log";
  journal.originalSize = 1000;
  journal.identity = FileIdentity{1000, 42, 1'700'000'000.5};
  journal.plan = {SaveSegment::original({0, 100}), SaveSegment::added(toBytes("HELLO")),
                  SaveSegment::original({105, 1000})};
  return journal;
}

// Gives the message of a JournalDecodingError, or "decoded" when nothing is thrown. An exception
// of an unrelated type is not caught and fails the test.
std::string decodeError(const std::string& text) {
  try {
    DeltaJournal::decode(text);
    return "decoded";
  } catch (const JournalDecodingError& error) {
    return error.message;
  }
}

// Catching QuarnError covers both a refused file and content that does not decode, as the corrupt
// case further down shows. A caller can lower the size limit; the limit on entries stays at the
// store's maximum.
std::string readError(const fs::path& path, uint64_t limit = DeltaJournalStore::kMaxJournalSize) {
  try {
    DeltaJournalStore::read(path, {limit, DeltaJournalStore::kMaxJournalEntries});
    return "read";
  } catch (const QuarnError& error) {
    return error.what();
  }
}

}  // namespace

TEST(DeltaJournalTest, EncodesTheDocumentedCompactForm) {
  // The order of the keys and the absence of spaces are part of the form. Ranges are given as
  // start and end in code but written as start and length, so 105 to 1000 becomes length 895.
  EXPECT_EQ(sampleJournal().encoded(), R"({"originalPath":"/logs/app.log","originalSize":1000,)"
                                       R"("identity":{"size":1000,"inode":42,"mtimeSeconds":1700000000.5},)"
                                       R"("plan":[{"original":{"start":0,"length":100}},{"added":"SEVMTE8="},)"
                                       R"({"original":{"start":105,"length":895}}]})");

  // Without an identity the key is left out rather than written as null. An empty addition is kept
  // as "", and quotes in the path are escaped.
  DeltaJournal bare;
  bare.originalPath = "notes \"draft\"";
  bare.plan = {SaveSegment::added({})};
  EXPECT_EQ(bare.encoded(), R"({"originalPath":"notes \"draft\"","originalSize":0,"plan":[{"added":""}]})");
  EXPECT_EQ(DeltaJournal::decode(bare.encoded()), bare);
}

TEST(DeltaJournalTest, RoundTripsEveryFieldExactly) {
  // Modification times are compared bit for bit by the baseline check.
  const double times[] = {1'700'000'000.0 + 123'456'789.0 / 1e9, 1'700'000'000.0, 0.1, 1e-9, 4'102'444'800.999999999,
                          std::nextafter(1'700'000'000.0, 2e9)};
  // The last time in the list is the next double after 1'700'000'000, about 0.24 microseconds
  // later. Text with too few digits would bring both back as the same value.
  for (double time : times) {
    DeltaJournal journal = sampleJournal();
    journal.identity->mtimeSeconds = time;
    // UINT64_MAX does not fit a signed 64-bit integer and is not exact in a double, so the inode
    // has to stay unsigned through writing and parsing.
    journal.identity->inode = UINT64_MAX;
    journal.plan.push_back(SaveSegment::added(randomBytes(100, 3)));
    // An empty range at the very end is valid: start 1000 plus length 0 does not pass the size of
    // 1000.
    journal.plan.push_back(SaveSegment::original({1000, 1000}));
    DeltaJournal decoded = DeltaJournal::decode(journal.encoded());
    EXPECT_EQ(decoded, journal);
    // Comparing the bytes is stricter than ==, which takes 0.0 and -0.0 for equal.
    EXPECT_EQ(std::memcmp(&decoded.identity->mtimeSeconds, &time, sizeof time), 0) << time;
  }
}

TEST(DeltaJournalTest, DecodesKeysInAnyOrderAndAbsentOrNullIdentity) {
  DeltaJournal journal = DeltaJournal::decode(
      R"({"plan":[{"original":{"length":3,"start":1}}],"identity":null,"originalSize":10,"originalPath":"p"})");
  EXPECT_EQ(journal.originalPath, "p");
  EXPECT_EQ(journal.originalSize, 10);
  EXPECT_EQ(journal.identity, std::nullopt);
  // Start 1 and length 3 come back as the range from 1 up to, but not including, 4.
  EXPECT_EQ(journal.plan, std::vector<SaveSegment>{SaveSegment::original({1, 4})});

  journal = DeltaJournal::decode(
      R"({"originalPath":"p","originalSize":10,"plan":[],"identity":{"mtimeSeconds":5,"inode":7,"size":10}})");
  // A whole number is accepted for the time and becomes 5.0.
  EXPECT_EQ(journal.identity, (FileIdentity{10, 7, 5.0}));
}

TEST(DeltaJournalTest, RejectsCorruptJournalsWithTheirMessage) {
  // Puts the entries into an otherwise valid journal, so that the entry or the size is what gets
  // refused. The size is passed as text to allow values such as -1.
  auto withPlan = [](const std::string& entries, const std::string& size = "100") {
    return R"({"originalPath":"/f","originalSize":)" + size + R"(,"plan":[)" + entries + "]}";
  };
  // The end of a range must fit a signed 64-bit integer: 9223372036854775807 + 1 does not, and is
  // refused although the recorded size is just as large. 90 + 20 = 110 is representable but passes
  // the size of 100, which gives the other message. Base64 is read strictly: a space, a line
  // break, a stray character or absent padding is an error and is not skipped.
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {withPlan(R"({"original":{"start":0,"length":1},"added":"AA=="})"),
       "SaveSegment must be exactly one of original/added"},
      {withPlan("{}"), "SaveSegment must be exactly one of original/added"},
      {withPlan(R"({"original":{"start":-1,"length":1}})"), "Original range must be nonnegative and representable"},
      {withPlan(R"({"original":{"start":0,"length":-5}})"), "Original range must be nonnegative and representable"},
      {withPlan(R"({"original":{"start":9223372036854775807,"length":1}})", "9223372036854775807"),
       "Original range must be nonnegative and representable"},
      {withPlan(R"({"original":{"start":18446744073709551615,"length":0}})"),
       "Original range must be nonnegative and representable"},
      {withPlan(R"({"original":{"start":90,"length":20}})"), "Original range exceeds the recorded file size"},
      {withPlan(R"({"original":{"start":0,"length":1}})", "-1"), "Original size must be nonnegative"},
      {withPlan(R"({"added":"QUJD!"})"), "Added bytes must be valid base64"},
      {withPlan(R"({"added":"QUJD RA=="})"), "Added bytes must be valid base64"},
      {withPlan(R"({"added":"QUJD\nRA=="})"), "Added bytes must be valid base64"},
      {withPlan(R"({"added":"QUI"})"), "Added bytes must be valid base64"},
      {withPlan(R"({"original":{"start":0}})"), "Missing key \"length\""},
      {withPlan(R"({"original":{"start":0.5,"length":1}})"), "Key \"start\" must be an integer"},
      {withPlan(R"({"added":5})"), "Key \"added\" must be a string"},
      {withPlan("7"), "Plan entries must be JSON objects"},
      {R"({"originalSize":1,"plan":[]})", "Missing key \"originalPath\""},
      {R"({"originalPath":"/f","plan":[]})", "Missing key \"originalSize\""},
      {R"({"originalPath":"/f","originalSize":1})", "Missing key \"plan\""},
      {R"({"originalPath":"/f","originalSize":1,"plan":{}})", "Key \"plan\" must be an array"},
      {R"({"originalPath":"/f","originalSize":1,"plan":[],"identity":{"size":1,"inode":2}})",
       "Missing key \"mtimeSeconds\""},
      {R"({"originalPath":"/f","originalSize":1,"plan":[],"identity":{"size":1,"inode":-2,"mtimeSeconds":1}})",
       "Key \"inode\" must be a nonnegative integer"},
      {"[]", "Journal must be a JSON object"},
      {R"({"originalPath":"/f")", "The recovery journal is not valid JSON."},
      {"", "The recovery journal is not valid JSON."},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeError(c.json), c.message) << c.json;

  // Added bytes are not limited by the file's size.
  EXPECT_EQ(decodeError(withPlan(R"({"added":")" + std::string(400, 'A') + R"("})", "0")), "decoded");
}

TEST(DeltaJournalTest, DeletionsOnlyJournalHoldsNoText) {
  TempDir dir;
  DeltaJournal journal;
  journal.originalPath = (dir / "huge.log").string();
  journal.originalSize = 5'000'000'000;
  journal.identity = FileIdentity{5'000'000'000, 123456, 1'700'000'000.25};
  // A deletion is the gap between two ranges: ten bytes are dropped at 1'000'000 and five at
  // 4'000'000'000. The document itself is not created, since the journal carries all that write
  // needs.
  journal.plan = {SaveSegment::original({0, 1'000'000}), SaveSegment::original({1'000'010, 4'000'000'000}),
                  SaveSegment::original({4'000'000'005, 5'000'000'000})};
  const fs::path url = DeltaJournalStore::journalURL(dir / "huge.log");
  DeltaJournalStore::write(journal, url);
  // The journal grows with the number of segments and not with the document, so three ranges stand
  // for nearly 5 GB.
  EXPECT_LT(fs::file_size(url), 512u);
  EXPECT_EQ(readFile(url).find("added"), std::string::npos);
  EXPECT_EQ(DeltaJournalStore::read(url), journal);
}

// If the suffix took the place of the extension, app.log and app.csv in one folder would share a
// journal.
TEST(DeltaJournalStoreTest, JournalNameAppendsToTheWholeFileName) {
  EXPECT_EQ(DeltaJournalStore::journalURL("/d/app.log"), fs::path("/d/app.log.quarn-journal"));
  EXPECT_EQ(DeltaJournalStore::journalURL("/d/notes"), fs::path("/d/notes.quarn-journal"));
  EXPECT_EQ(DeltaJournalStore::journalURL("/d/a.tar.gz"), fs::path("/d/a.tar.gz.quarn-journal"));
}

// A name that leaves no room for the suffix gets a shortened journal name that is valid in the
// folder, the same for the same document and different for names that differ only after the cut.
TEST(DeltaJournalStoreTest, AJournalNameNeverPassesTheLimitOfTheFolder) {
  TempDir dir;
  // One byte, then characters of two bytes: the cut falls inside one and moves before it.
  std::string accents = "x";
  for (int i = 0; i < 120; ++i) accents += "\u00E9";
  struct Case {
    std::string name;
    std::string extension;  // kept after the cut
    size_t journalLength;
  };
  // The suffix takes 14 bytes and the digest part 17, which leaves 255 - 14 - 17 = 224 for the
  // kept name, or 220 before a four-byte extension. In the accented name "x" and 109 characters of
  // two bytes make 219; one more would pass 220, so that journal name has 254 bytes. The first and
  // third names keep the same start and extension and are told apart by the digest alone.
  const Case cases[] = {
      {std::string(245, 'a') + ".log", ".log", 255},
      {std::string(245, 'a') + ".LOG", ".LOG", 255},
      {std::string(246, 'a') + ".log", ".log", 255},
      {accents + ".csv", ".csv", 254},
      {std::string(255, 'z'), "", 255},
  };
  constexpr size_t kDigestPart = 17;  // "-" and sixteen hexadecimal digits
  std::set<fs::path> journals;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path url = DeltaJournalStore::journalURL(dir / c.name);
    const std::string journalName = url.filename().string();
    EXPECT_EQ(url.parent_path(), dir.path());
    ASSERT_EQ(journalName.size(), c.journalLength);
    ASSERT_TRUE(journalName.ends_with(".quarn-journal"));
    // The path must come out the same on a second call, because the journal is found again from
    // the document's name.
    EXPECT_EQ(DeltaJournalStore::journalURL(dir / c.name), url);
    // What is kept of the name is its beginning, cut between two characters, and its extension.
    const std::string kept = journalName.substr(0, journalName.size() - 14 - kDigestPart);
    ASSERT_TRUE(kept.ends_with(c.extension));
    const std::string start = kept.substr(0, kept.size() - c.extension.size());
    EXPECT_TRUE(c.name.starts_with(start));
    // Continuation bytes in UTF-8 have the form 10xxxxxx. If the first dropped byte were one, the
    // cut would have split a character.
    EXPECT_NE(uint8_t(c.name[start.size()]) & 0xC0, 0x80);
    journals.insert(url);

    // Creating both files shows that the folder accepts these names, beyond the lengths adding up.
    writeFile(dir / c.name, "document");
    DeltaJournalStore::write(sampleJournal(), url);
    EXPECT_EQ(DeltaJournalStore::read(DeltaJournalStore::journalURL(dir / c.name)), sampleJournal());
  }
  // A set drops duplicates, so equal counts mean that no two of these documents share a journal.
  EXPECT_EQ(journals.size(), std::size(cases));
  // A name that just fits keeps the plain form.
  const std::string fits = std::string(237, 'f') + ".log";
  // 237 + 4 + 14 = 255 fills the limit exactly.
  EXPECT_EQ(DeltaJournalStore::journalURL(dir / fits), dir / (fits + ".quarn-journal"));
}

TEST(DeltaJournalStoreTest, WritesAPrivateFileAndRemovesIt) {
  TempDir dir;
  // A default ACL on the folder would give a new file an access ACL; the journal must not keep one.
  const uint32_t acl[] = {2,          0x00070001, 0xFFFFFFFF, 0x00070002, 65534,     0x00070004,
                          0xFFFFFFFF, 0x00070010, 0xFFFFFFFF, 0x00000020, 0xFFFFFFFF};
  // This fails on a file system without ACLs. The test then goes on with the mode alone and prints
  // a note.
  const bool folderHasDefaultACL = ::setxattr(dir.path().c_str(), "system.posix_acl_default", acl, sizeof acl, 0) == 0;
  ::umask(022);
  const fs::path url = DeltaJournalStore::journalURL(dir / "app.log");
  // An older journal with mode 0644 is already in place, so write has to tighten the permissions
  // as well as replace the content.
  writeFile(url, "older journal");
  ::chmod(url.c_str(), 0644);

  DeltaJournalStore::write(sampleJournal(), url);
  struct stat status {};
  ASSERT_EQ(::lstat(url.c_str(), &status), 0);
  // The mask includes the set-id and sticky bits, so the mode must be exactly 0600.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  char buffer[256];
  EXPECT_LT(::getxattr(url.c_str(), "system.posix_acl_access", buffer, sizeof buffer), 0);
  EXPECT_EQ(DeltaJournalStore::read(url), sampleJournal());
  if (!folderHasDefaultACL) std::printf("note: this file system has no ACLs; only the mode was checked\n");

  EXPECT_TRUE(DeltaJournalStore::remove(url));
  EXPECT_FALSE(fs::exists(url));
  // A second removal finds nothing and reports false instead of throwing.
  EXPECT_FALSE(DeltaJournalStore::remove(url));
  // An empty folder shows that write left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

TEST(DeltaJournalStoreTest, MatchesOnlyTheFileItWasWrittenAgainst) {
  TempDir dir;
  const fs::path file = dir / "data.csv";
  writeFile(file, "0123456789");
  DeltaJournal journal;
  journal.originalPath = file.string();
  journal.originalSize = 10;
  journal.identity = FileIdentityReader::identity(file);
  // Without an identity only the size is left to compare, so this journal accepts another file of
  // ten bytes.
  DeltaJournal sizeOnly = journal;
  sizeOnly.identity.reset();

  EXPECT_TRUE(DeltaJournalStore::matchesBaseline(journal, file));
  EXPECT_TRUE(DeltaJournalStore::matchesBaseline(sizeOnly, file));

  // Same size, another inode and time: only the size-only journal still matches.
  writeFile(dir / "other", "abcdefghij");
  fs::rename(dir / "other", file);
  EXPECT_FALSE(DeltaJournalStore::matchesBaseline(journal, file));
  EXPECT_TRUE(DeltaJournalStore::matchesBaseline(sizeOnly, file));

  // Seven bytes instead of ten are enough to fail the size comparison.
  writeFile(file, "shorter");
  EXPECT_FALSE(DeltaJournalStore::matchesBaseline(sizeOnly, file));
  fs::remove(file);
  // A file that is gone counts as a mismatch, not as an error.
  EXPECT_FALSE(DeltaJournalStore::matchesBaseline(sizeOnly, file));
}

TEST(DeltaJournalStoreTest, ReadsOnlyJournalsThisUserAloneCouldHaveWritten) {
  TempDir dir;
  const std::string text = sampleJournal().encoded();
  writeFile(dir / "good", text);
  ::chmod((dir / "good").c_str(), 0600);
  EXPECT_EQ(DeltaJournalStore::read(dir / "good"), sampleJournal());

  // The target holds valid journal text, so the refusal is due to the link and not to what it
  // leads to.
  writeFile(dir / "target", text);
  fs::create_symlink(dir / "target", dir / "link");
  writeFile(dir / "group-writable", text);
  ::chmod((dir / "group-writable").c_str(), 0620);
  writeFile(dir / "world-writable", text);
  ::chmod((dir / "world-writable").c_str(), 0606);
  // A plain open for reading would wait here for a writer, so the pipe has to be refused without
  // blocking.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");

  struct Case {
    const char* name;
    std::string reason;
  } cases[] = {{"link", "link is a symbolic link"},
               {"group-writable", "group-writable is writable by other users"},
               {"world-writable", "world-writable is writable by other users"},
               {"fifo", "fifo is not a regular file"},
               {"folder", "folder is not a regular file"},
               {"missing", "cannot read missing (No such file or directory)"}};
  for (const Case& c : cases) EXPECT_EQ(readError(dir / c.name), c.reason) << c.name;
  // The limit is inclusive: one byte less than the text is refused, the exact size is read.
  EXPECT_EQ(readError(dir / "good", text.size() - 1),
            "The recovery journal is larger than " + std::to_string(text.size() - 1) + " bytes, more than can be restored.");
  EXPECT_EQ(readError(dir / "good", text.size()), "read");

  writeFile(dir / "corrupt", R"({"originalPath":"/f","originalSize":1,"plan":[{}]})");
  EXPECT_EQ(readError(dir / "corrupt"), "SaveSegment must be exactly one of original/added");

  if (!runningAsRoot()) {
    std::printf("skipped the foreign owner case: creating a file of another user needs root rights\n");
    return;
  }
  writeFile(dir / "foreign", text);
  ::chmod((dir / "foreign").c_str(), 0600);
  // With mode 0600 and valid text, the owner is the one thing left to refuse. This case comes last
  // because the test returns early without root rights.
  ASSERT_EQ(::chown((dir / "foreign").c_str(), 65534, 65534), 0);
  EXPECT_EQ(readError(dir / "foreign"), "foreign belongs to another user");
}
