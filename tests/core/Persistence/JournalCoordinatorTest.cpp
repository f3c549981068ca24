#include "Persistence/JournalCoordinator.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "Model/DocumentReadError.h"
#include "Storage/LocalFileProvider.h"
#include "support/JournalSessionProgram.h"
#include "support/ManualDelayQueue.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A provider of a given size whose bytes are never read.
class SizedProvider final : public ContentProvider {
 public:
  explicit SizedProvider(uint64_t size) : size_(size) {}
  uint64_t byteCount() const override { return size_; }
  Bytes bytes(UByteRange) override { return {}; }
  std::string storageDescription() override { return "Sized"; }

 private:
  uint64_t size_;
};

class JournalCoordinatorTest : public ::testing::Test {
 protected:
  void open(const std::string& content) {
    writeFile(file_, content);
    subject_.fileURL = file_;
    auto provider = std::make_shared<LocalFileProvider>(file_);
    subject_.provider = provider;
    buffer_ = openIndexed(provider);
    ASSERT_NE(buffer_, nullptr);
    subject_.buffer = buffer_;
    subject_.baselineIdentity = provider->openedFileIdentity();
    subject_.isDirty = false;
  }

  // Replaces document bytes [from, to) with the text.
  void edit(int64_t from, int64_t to, const std::string& text) {
    ASSERT_TRUE(buffer_->isEditable());
    buffer_->deleteRange({from, to});
    buffer_->insert(text, from);
    subject_.isDirty = true;
  }

  std::shared_ptr<JournalCoordinator> makeCoordinator() {
    return JournalCoordinator::make(
        1500ms, [this] { return subject_; }, queue_.scheduler());
  }

  fs::path journalFile() const { return DeltaJournalStore::journalURL(file_); }

  TempDir dir_;
  fs::path file_ = dir_ / "app.log";
  JournalSubject subject_;
  std::shared_ptr<PieceTableBuffer> buffer_;
  ManualDelayQueue queue_;
};

Bytes bytesOf(const std::optional<Bytes>& bytes) { return bytes ? *bytes : toBytes("<nothing>"); }

std::string readFailure(const std::function<void()>& body) {
  try {
    body();
    return "no failure";
  } catch (const DocumentReadError& error) {
    return error.message + " @" + std::to_string(error.byteOffset);
  }
}

}  // namespace

TEST_F(JournalCoordinatorTest, WritesOnce1Point5SecondsAfterTheLastOfABurst) {
  open("0123456789");
  auto journal = makeCoordinator();
  for (int i = 0; i < 10; ++i) {
    edit(2, 3, std::to_string(i));
    journal->scheduleWrite();
    queue_.advance(500ms);
    EXPECT_FALSE(fs::exists(journalFile())) << i;
  }
  EXPECT_EQ(queue_.waiting(), 1u);
  queue_.advance(999ms);
  EXPECT_FALSE(fs::exists(journalFile()));
  queue_.advance(1ms);
  journal->flush();
  ASSERT_TRUE(fs::exists(journalFile()));
  EXPECT_EQ(queue_.ran(), 1u);
  EXPECT_FALSE(journal->hasPendingWrite());

  DeltaJournal expected;
  expected.originalPath = file_.string();
  expected.originalSize = 10;
  expected.identity = subject_.baselineIdentity;
  expected.plan = buffer_->savePlan();
  EXPECT_EQ(DeltaJournalStore::read(journalFile()), expected);
  EXPECT_EQ(contentOf(*buffer_), "0193456789");
}

// A name too long to take the journal's suffix: the journal is written under a shortened name,
// found again under it when the document is opened anew, and removed.
TEST_F(JournalCoordinatorTest, ADocumentWithALongNameIsJournaledAndFoundAgain) {
  file_ = dir_ / (std::string(250, 'n') + ".log");
  open("0123456789");
  auto journal = makeCoordinator();
  edit(0, 1, "X");
  journal->scheduleWrite();
  queue_.advance(1500ms);
  journal->flush();
  const fs::path written = journalFile();
  ASSERT_TRUE(fs::exists(written));
  EXPECT_LE(written.filename().string().size(), 255u);

  // Looked for as a window that opens the document again does, it is found and still matches.
  const fs::path lookedUp = DeltaJournalStore::journalURL(fs::path(file_.string()));
  EXPECT_EQ(lookedUp, written);
  DeltaJournal found = DeltaJournalStore::read(lookedUp);
  EXPECT_EQ(found.originalPath, file_.string());
  EXPECT_TRUE(DeltaJournalStore::matchesBaseline(found, file_));
  EXPECT_EQ(found.plan.front(), SaveSegment::added(toBytes("X")));
  journal->remove();
  EXPECT_FALSE(fs::exists(written));
}

TEST_F(JournalCoordinatorTest, UntitledAndCleanDocumentsAreNotJournaled) {
  open("content");
  auto journal = makeCoordinator();
  // Clean: writeNow writes nothing and deletes nothing; the window's remove() deletes (what is left
  // names another version of the file).
  const std::string older = R"({"originalPath":"/elsewhere/app.log","originalSize":1,"plan":[]})";
  writeFile(journalFile(), older);
  journal->writeNow();
  EXPECT_EQ(readFile(journalFile()), older);
  journal->scheduleWrite();
  journal->remove();
  EXPECT_FALSE(journal->hasPendingWrite());
  journal->flush();
  EXPECT_FALSE(fs::exists(journalFile()));
  queue_.advance(10s);
  EXPECT_EQ(queue_.ran(), 0u);

  // Untitled: nothing is scheduled and nothing is written.
  edit(0, 1, "C");
  subject_.fileURL.reset();
  journal->scheduleWrite();
  EXPECT_EQ(queue_.waiting(), 0u);
  journal->writeNow();
  journal->remove();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(JournalCoordinatorTest, AFileChangedOnDiskSuspendsJournalingUntilTheNextInstall) {
  open("original content");
  auto journal = makeCoordinator();
  edit(0, 8, "ORIGINAL");
  journal->writeNow();
  journal->flush();
  ASSERT_TRUE(fs::exists(journalFile()));
  const std::string written = readFile(journalFile());

  // Another program rewrites the file while the document is dirty.
  writeFile(dir_ / "replacement", "someone else's text");
  fs::rename(dir_ / "replacement", file_);
  edit(0, 8, "CHANGED!");
  journal->scheduleWrite();
  queue_.advance(1500ms);
  EXPECT_FALSE(journal->baselineValid);
  EXPECT_EQ(readFile(journalFile()), written) << "the old journal is left alone";

  // Suspended: later edits schedule nothing.
  journal->scheduleWrite();
  EXPECT_EQ(queue_.waiting(), 0u);
  journal->writeNow();
  EXPECT_EQ(readFile(journalFile()), written);

  // The window installs the reloaded document and journaling resumes against the new file.
  open("someone else's text");
  journal->baselineValid = true;
  edit(0, 7, "SOMEONE");
  journal->scheduleWrite();
  queue_.advance(1500ms);
  journal->flush();
  EXPECT_EQ(DeltaJournalStore::read(journalFile()).identity, FileIdentityReader::identity(file_));
}

TEST_F(JournalCoordinatorTest, SuspendsWithoutABaselineAndOnRequest) {
  open("abc");
  auto journal = makeCoordinator();
  edit(0, 1, "A");
  subject_.baselineIdentity.reset();
  journal->writeNow();
  EXPECT_FALSE(journal->baselineValid);
  EXPECT_FALSE(fs::exists(journalFile()));

  open("abc");
  edit(0, 1, "A");
  journal->baselineValid = true;
  journal->scheduleWrite();
  journal->suspendForExternalChange();
  EXPECT_FALSE(journal->hasPendingWrite());
  queue_.advance(2s);
  EXPECT_EQ(queue_.ran(), 0u);
  EXPECT_FALSE(fs::exists(journalFile()));

  // remove() keeps the suspension.
  journal->remove();
  EXPECT_FALSE(journal->baselineValid);
}

TEST_F(JournalCoordinatorTest, WritesThatCannotHappenAreToldAndPendingWritesDieWithTheCoordinator) {
  open("abc");
  auto journal = makeCoordinator();
  std::vector<std::optional<std::string>> told;
  journal->onProtection = [&told](const std::optional<std::string>& unprotected) { told.push_back(unprotected); };
  edit(0, 1, "A");
  fs::create_directory(journalFile());  // the journal's name is taken by a folder
  EXPECT_NO_THROW(journal->writeNow());
  journal->flush();
  EXPECT_TRUE(journal->baselineValid);
  EXPECT_TRUE(fs::is_directory(journalFile()));
  fs::remove(journalFile());
  journal->writeNow();
  journal->flush();
  EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"app.log.quarn-journal is not a regular file", std::nullopt}));

  journal->scheduleWrite();
  journal.reset();
  fs::remove(journalFile());
  queue_.advance(2s);
  EXPECT_FALSE(fs::exists(journalFile()));
}

// A pause's cost is a snapshot: the pool writes the journal of the document as it was when the
// write was asked for, and what is asked for while it runs follows it, in the order asked.
TEST_F(JournalCoordinatorTest, WritesComeFromASnapshotAndWhatIsAskedMeanwhileFollows) {
  struct Case {
    const char* what;
    std::function<void(JournalCoordinator&)> meanwhile;
    std::optional<std::string> journaled;  // the added text, or no journal
  } cases[] = {
      {"an edit after the write began", [this](JournalCoordinator&) { edit(0, 0, "B"); }, "A"},
      {"a write asked again",
       [this](JournalCoordinator& journal) {
         edit(0, 0, "B");
         journal.writeNow();
       },
       "BA"},
      {"a removal", [](JournalCoordinator& journal) { journal.remove(); }, std::nullopt},
      {"a removal, then a write",
       [this](JournalCoordinator& journal) {
         journal.remove();
         edit(0, 0, "B");
         journal.writeNow();
       },
       "BA"},
      {"a write, then a removal",
       [this](JournalCoordinator& journal) {
         edit(0, 0, "B");
         journal.writeNow();
         journal.remove();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove(journalFile());
    open("0123456789");
    auto journal = makeCoordinator();
    edit(0, 0, "A");
    journal->writeNow();
    EXPECT_TRUE(journal->isWorking()) << c.what;
    c.meanwhile(*journal);
    journal->flush();
    EXPECT_FALSE(journal->isWorking()) << c.what;
    std::optional<std::string> journaled;
    if (fs::exists(journalFile())) {
      journaled = "";
      for (const SaveSegment& segment : DeltaJournalStore::read(journalFile()).plan)
        if (segment.kind == SaveSegment::Kind::added) *journaled += toString(segment.bytes);
    }
    EXPECT_EQ(journaled, c.journaled) << c.what;
  }
  EXPECT_EQ(JournalCoordinator::tasksRunning(), 0);
}

// A journal that could not be restored protects nothing: it is not written, the last one that
// could be restored stays, and why is told.
TEST_F(JournalCoordinatorTest, AJournalTooLargeToRestoreIsNotWritten) {
  struct Case {
    const char* what;
    DeltaJournalStore::Limits limits;
    std::string told;
  } cases[] = {
      {"too many entries", {DeltaJournalStore::kMaxJournalSize, 3},
       "its recovery journal would hold more than 3 changes, more than can be restored"},
      {"too many bytes", {400, DeltaJournalStore::kMaxJournalEntries},
       "its recovery journal would be larger than 400 bytes, more than can be restored"},
  };
  for (const Case& c : cases) {
    fs::remove(journalFile());
    open("0123456789");
    auto journal = JournalCoordinator::make(1500ms, [this] { return subject_; }, queue_.scheduler(), c.limits);
    std::vector<std::optional<std::string>> told;
    journal->onProtection = [&told](const std::optional<std::string>& unprotected) { told.push_back(unprotected); };
    edit(2, 3, "x");  // three entries, a journal of some 250 bytes
    journal->writeNow();
    journal->flush();
    ASSERT_TRUE(fs::exists(journalFile())) << c.what;
    const std::string restorable = readFile(journalFile());

    edit(6, 7, std::string(200, 'y'));  // five entries, over 500 bytes
    journal->writeNow();
    journal->flush();
    EXPECT_EQ(readFile(journalFile()), restorable) << c.what;
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{std::nullopt, c.told})) << c.what;
  }
}

TEST_F(JournalCoordinatorTest, RunsOnTheMainQueue) {
  open("abc");
  auto journal = JournalCoordinator::make(1ms, [this] { return subject_; });
  edit(0, 1, "A");
  journal->scheduleWrite();
  EXPECT_TRUE(MainQueue::runUntil([&] { return fs::exists(journalFile()); }, 10s));
}

TEST_F(JournalCoordinatorTest, RestoreReadSizeIsTheLargestOfTheThreeSizes) {
  open("0123456789");
  auto journal = makeCoordinator();
  DeltaJournal recorded;
  recorded.plan = {SaveSegment::original({0, 4})};
  EXPECT_EQ(journal->restoreReadSize(recorded), 10);
  edit(0, 0, "twelve bytes");
  EXPECT_EQ(journal->restoreReadSize(recorded), 22);
  recorded.plan = {SaveSegment::original({0, 10}), SaveSegment::added(Bytes(30, 'x'))};
  EXPECT_EQ(journal->restoreReadSize(recorded), 40);

  // A 2 GB file whose plan adds 10 bytes.
  subject_.provider = std::make_shared<SizedProvider>(2'000'000'000);
  recorded.plan = {SaveSegment::original({0, 1'000'000'000}), SaveSegment::added(Bytes(10, 'y')),
                   SaveSegment::original({1'000'000'000, 2'000'000'000})};
  EXPECT_EQ(journal->restoreReadSize(recorded), 2'000'000'010);

  subject_.provider = std::make_shared<SizedProvider>(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(readFailure([&] { journal->restoreReadSize(recorded); }), "Recovery baseline is too large @0");
  subject_.provider.reset();
  subject_.buffer.reset();
  recorded.plan = {SaveSegment::original({-1, 0})};
  EXPECT_EQ(readFailure([&] { journal->restoreReadSize(recorded); }), "Invalid recovery range @0");
}

TEST_F(JournalCoordinatorTest, RestoresTheJournaledDocumentOverTheSameFile) {
  open("The quick brown fox\n");
  auto journal = makeCoordinator();
  edit(4, 9, "slow");
  const Bytes edited = toBytes(contentOf(*buffer_));
  journal->writeNow();
  journal->flush();
  const DeltaJournal recorded = DeltaJournalStore::read(journalFile());

  // After a crash the file is opened again, unedited.
  open("The quick brown fox\n");
  EXPECT_EQ(bytesOf(journal->restoredBytes(recorded)), edited);

  // Offered twice: the document already is what the journal describes.
  edit(4, 9, "slow");
  EXPECT_EQ(journal->restoredBytes(recorded), std::nullopt);

  subject_.buffer.reset();
  EXPECT_EQ(journal->restoredBytes(recorded), std::nullopt);
}

TEST_F(JournalCoordinatorTest, RestoredBytesLeaveTheByteOrderMarkHidden) {
  open("\xEF\xBB\xBFheader,value\n");
  ASSERT_TRUE(buffer_->hasBOM());
  auto journal = makeCoordinator();
  edit(0, 6, "HEADER");
  journal->writeNow();
  journal->flush();
  const DeltaJournal recorded = DeltaJournalStore::read(journalFile());
  EXPECT_EQ(recorded.plan.front(), SaveSegment::original({0, 3}));

  open("\xEF\xBB\xBFheader,value\n");
  EXPECT_EQ(toString(bytesOf(journal->restoredBytes(recorded))), "HEADER,value\n");
}

TEST_F(JournalCoordinatorTest, RestoreFailsWhenTheFileShrankOrTheDocumentCannotBeRead) {
  open("0123456789");
  auto journal = makeCoordinator();
  DeltaJournal recorded;
  recorded.originalSize = 10;
  recorded.plan = {SaveSegment::added(toBytes("x")), SaveSegment::original({6, 10})};

  writeFile(file_, "01234");  // shrank on disk
  open("01234");
  EXPECT_EQ(readFailure([&] { journal->restoredBytes(recorded); }), "Recovery range exceeds the original file @6");

  // The document's own storage fails after 4 bytes; the file on disk still reads.
  open("0123456789");
  bool failing = false;
  auto flaky = std::make_shared<ScriptedProvider>(toBytes("0123456789"), [&failing](UByteRange range, Bytes honest) {
    if (failing) honest.resize(size_t(std::min<uint64_t>(honest.size(), range.lower < 4 ? 4 - range.lower : 0)));
    return honest;
  });
  subject_.buffer = openIndexed(flaky);
  ASSERT_NE(subject_.buffer, nullptr);
  failing = true;
  EXPECT_EQ(readFailure([&] { journal->restoredBytes(recorded); }), "Could not read the complete current document @4");
}

namespace {

// Another process that shows the same file and journals its own edits: it holds its journal until
// told to let go.
// What the other session leaves: a journal of another file, which a write here may replace.
const std::string kTheirs = R"({"originalPath":"/elsewhere/other.log","originalSize":1,"plan":[]})";

class OtherSession {
 public:
  explicit OtherSession(const fs::path& journal) {
    if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      JournalLock lock(journal);
      char answer = 'n';
      try {
        if (lock.take()) {
          lock.write(kTheirs);
          answer = 'y';
        }
      } catch (const std::exception&) {
      }
      (void)!::write(ready_[1], &answer, 1);
      char end;
      (void)!::read(done_[0], &end, 1);
      ::_exit(0);
    }
    char answer = 'n';
    holding_ = ::read(ready_[0], &answer, 1) == 1 && answer == 'y';
  }
  ~OtherSession() { end(); }
  bool holding() const { return holding_; }
  void end() {
    if (pid_ <= 0) return;
    (void)!::write(done_[1], "x", 1);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    for (int* pipe : {ready_, done_})
      for (int i : {0, 1}) ::close(pipe[i]);
  }

 private:
  int ready_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

// A document session in a program of its own, started with its own runtime folder.
class SessionProgram : public JournalSessionProgram {
 public:
  SessionProgram(const fs::path& runtimeFolder, const fs::path& file)
      : JournalSessionProgram(QUARN_JOURNAL_SESSION, runtimeFolder, file) {}
};

}  // namespace

TEST_F(JournalCoordinatorTest, AJournalHeldByAnotherProcessIsNeitherWrittenNorDeleted) {
  open("alpha beta\n");
  edit(0, 5, "ALPHA");
  auto coordinator = makeCoordinator();
  {
    OtherSession other(journalFile());
    ASSERT_TRUE(other.holding());
    EXPECT_FALSE(coordinator->ownsJournal());
    // The other session's journal stays, whatever this one does.
    coordinator->writeNow();
    EXPECT_EQ(readFile(journalFile()), kTheirs);
    coordinator->remove();
    EXPECT_EQ(readFile(journalFile()), kTheirs);
    EXPECT_FALSE(JournalLock(journalFile()).take());
  }
  // Once it has ended, this session takes the journal over (what is left of it is for another file).
  EXPECT_TRUE(coordinator->ownsJournal());
  coordinator->writeNow();
  coordinator->flush();
  EXPECT_NE(readFile(journalFile()), kTheirs);
  EXPECT_FALSE(OtherSession(journalFile()).holding());
  coordinator->remove();
  EXPECT_FALSE(fs::exists(journalFile()));
}

// Two programs show one file, each started with a runtime folder of its own (one without
// XDG_RUNTIME_DIR, or from another login), so neither hands its files to the other.
TEST_F(JournalCoordinatorTest, TwoProgramsWithRuntimeFoldersOfTheirOwnShareOneJournalLock) {
  writeFile(file_, "alpha beta\n");
  for (const char* folder : {"run-a", "run-b"}) fs::create_directory(dir_ / folder);
  auto journaled = [this]() -> std::string {
    std::string added;
    for (const SaveSegment& segment : DeltaJournalStore::read(journalFile()).plan)
      if (segment.kind == SaveSegment::Kind::added) added += toString(segment.bytes);
    return added;
  };
  SessionProgram a(dir_ / "run-a", file_);
  SessionProgram b(dir_ / "run-b", file_);
  ASSERT_TRUE(a.ready() && b.ready());
  a.ask("edit A");
  EXPECT_EQ(a.ask("write"), "ok");
  ASSERT_EQ(journaled(), "A");

  // B neither offers A's live edits as a crash's, nor overwrites or deletes their journal, and
  // says that its own edits are not protected.
  EXPECT_EQ(b.ask("offer"), "none");
  b.ask("edit B");
  EXPECT_EQ(b.ask("write"),
            "unprotected Unsaved edits here are not protected against a crash: another window or program holds its "
            "recovery journal.");
  EXPECT_EQ(journaled(), "A");
  b.ask("remove");
  EXPECT_EQ(journaled(), "A");

  // A ends without saving: B, still showing the file, leaves A's edits for A's next start.
  a.crash();
  EXPECT_EQ(b.ask("write"), "unprotected Unsaved edits here are not protected against a crash: "
                            "\u201Capp.log.quarn-journal\u201D keeps unsaved edits of an earlier session; close this "
                            "file and open it again to restore or discard them.");
  b.ask("remove");
  EXPECT_EQ(journaled(), "A");
  SessionProgram again(dir_ / "run-a", file_);
  ASSERT_TRUE(again.ready());
  EXPECT_EQ(again.ask("offer"), "offer A");
  EXPECT_EQ(b.ask("offer"), "none");
}

// Only a journal whose header reads and names another file (or another version of this one) is
// replaced by this session's write; one for the file as it is stays, whatever else is wrong with
// it, and so does one whose header cannot be read. Each is said as the reason the edits here have
// no journal.
TEST_F(JournalCoordinatorTest, OnlyAJournalForAnotherFileIsReplacedByAWrite) {
  open("alpha beta gamma\n");
  const std::string path = file_.string();
  const std::string header = R"({"originalPath":")" + path + R"(","originalSize":17,"plan":[)";
  const std::string otherHeader = R"({"originalPath":")" + path + R"(","originalSize":18,"plan":[)";
  const std::string kept = "\u201Capp.log.quarn-journal\u201D keeps unsaved edits of an earlier session";
  const std::string restorable = kept + "; close this file and open it again to restore or discard them";
  const std::string unreadable = kept + " that cannot be read; move it elsewhere to protect the edits here";
  struct Case {
    const char* what;
    std::string journal;
    std::optional<std::string> keptBecause;  // nothing: replaced
  } cases[] = {
      {"for the file", header + R"({"added":"QQ=="},{"original":{"start":0,"length":17}}]})", restorable},
      {"an added text that is not Base64", header + R"({"added":"QQ==QQ=="}]})", unreadable},
      {"an added text of equals signs", header + R"({"added":")" + std::string(1'000'000, '=') + R"("}]})",
       unreadable},
      {"a range past the file it names", header + R"({"original":{"start":10,"length":100}}]})", unreadable},
      {"an entry of neither kind", header + R"({}]})", unreadable},
      {"cut short after its header", header + R"({"added":"QQ==)", unreadable},
      {"a header that cannot be read", R"({"originalPath":")" + path, "\u201Capp.log.quarn-journal\u201D may keep "
                                                                       "unsaved edits of an earlier session that "
                                                                       "cannot be read; move it elsewhere to protect "
                                                                       "the edits here"},
      {"not JSON at all", "theirs", "\u201Capp.log.quarn-journal\u201D may keep unsaved edits of an earlier session "
                                    "that cannot be read; move it elsewhere to protect the edits here"},
      {"for another size of the file", otherHeader + R"({"original":{"start":0,"length":18}}]})", std::nullopt},
      {"for another size, and not Base64", otherHeader + R"({"added":"QQ==QQ=="}]})", std::nullopt},
  };
  for (const Case& c : cases) {
    open("alpha beta gamma\n");
    writeFile(journalFile(), c.journal);
    ::chmod(journalFile().c_str(), 0600);
    edit(0, 5, "ALPHA");
    auto coordinator = makeCoordinator();
    std::vector<std::optional<std::string>> told;
    coordinator->onProtection = [&](const std::optional<std::string>& unprotected) { told.push_back(unprotected); };
    coordinator->writeNow();
    coordinator->flush();
    ASSERT_EQ(told.size(), 1u) << c.what;
    EXPECT_EQ(told[0], c.keptBecause) << c.what;
    if (c.keptBecause) {
      EXPECT_EQ(readFile(journalFile()), c.journal) << c.what;
    } else {
      EXPECT_EQ(DeltaJournalStore::read(journalFile()).plan.size(), 2u) << c.what;
    }
  }
}

// The header is read first: a journal for another file is read no further, and one for the file is
// measured before a single entry of it is held. Reading it may run out of memory (here a stand-in
// failure where decoding would begin): it is then kept, as any journal for the file is.
TEST_F(JournalCoordinatorTest, AJournalIsDecodedOnlyWhenItsHeaderNamesTheFile) {
  auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
      uint64_t value = 0;
      io >> value;
      if (key == "rchar:") return value;
    }
    return uint64_t(0);
  };
  auto read = [](JournalCoordinator& coordinator, std::function<void(const JournalSummary&)> beforeDecoding) {
    std::optional<JournalCoordinator::HeldJournal> held;
    coordinator.readHeldJournal(nullptr, [&](JournalCoordinator::HeldJournal result) { held = std::move(result); },
                                std::move(beforeDecoding));
    EXPECT_TRUE(MainQueue::runUntil([&] { return held.has_value(); }, std::chrono::seconds(60)));
    return held.value_or(JournalCoordinator::HeldJournal{});
  };
  open("alpha beta gamma\n");
  const std::string added = std::string((size_t(32) << 20) - 2, 'Q') + "==";
  for (const int64_t size : {17, 18}) {
    const std::string journal = R"({"originalPath":")" + file_.string() + R"(","originalSize":)" +
                                std::to_string(size) + R"(,"plan":[{"added":")" + added + R"("}]})";
    writeFile(journalFile(), journal);
    ::chmod(journalFile().c_str(), 0600);
    auto coordinator = makeCoordinator();
    std::optional<JournalSummary> measured;
    const uint64_t before = bytesRead();
    JournalCoordinator::HeldJournal held = read(*coordinator, [&](const JournalSummary& summary) {
      measured = summary;
      throw std::bad_alloc();
    });
    ASSERT_NE(held.journal, nullptr) << size;
    EXPECT_FALSE(held.decoded) << size;
    EXPECT_EQ(held.journal->originalSize, size);
    EXPECT_TRUE(held.journal->plan.empty());
    if (size == 18) {
      // Another size of the file: only its header was read.
      EXPECT_FALSE(held.error);
      EXPECT_FALSE(measured);
      EXPECT_LT(bytesRead() - before, uint64_t(1) << 20);
      continue;
    }
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->entries, 1u);
    EXPECT_EQ(measured->addedBytes, (uint64_t(32) << 20) / 4 * 3 - 2);
    EXPECT_EQ(measured->planSize, int64_t(measured->addedBytes));
    ASSERT_TRUE(held.error);
    EXPECT_THROW(std::rethrow_exception(held.error), std::bad_alloc);

    // The journal stays beside the file when the edits here are written.
    edit(0, 5, "ALPHA");
    coordinator->writeNow();
    coordinator->flush();
    EXPECT_EQ(readFile(journalFile()), journal);

    // Read with room for it, the journal is decoded whole, its bytes held once.
    JournalCoordinator::HeldJournal whole = read(*makeCoordinator(), nullptr);
    ASSERT_TRUE(whole.decoded);
    ASSERT_EQ(whole.journal->plan.size(), 1u);
    EXPECT_EQ(whole.journal->plan[0].bytes.size(), measured->addedBytes);
    EXPECT_EQ(whole.journal->plan[0].bytes.capacity(), measured->addedBytes);
  }
}
