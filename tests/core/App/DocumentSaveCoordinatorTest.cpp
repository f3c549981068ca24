/*
 * Saves local documents through DocumentSaveCoordinator onto real files and checks what each save
 * leaves behind. A typical test opens a file in a SaveRig, edits its buffer, saves, and compares
 * the outcome with the bytes on disk, the session, the journal and the calls the rig's host
 * recorded. Those calls show the order of a save: "stop" ends the watching before the write,
 * "saved" follows a successful re-base, and "start" names the file watched afterwards. A save that
 * wrote but could not re-open stays pending, with the buffer locked, until a later save finishes
 * it without writing. The rig's counters of failing re-opens and the hook around the write bring
 * about failures and waits at a chosen moment.
 */
#include "App/DocumentSaveCoordinator.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "App/ArchiveDocument.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/DeltaJournal.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/BlockDevice.h"
#include "platform/SystemCalls.h"
#include "support/SaveHosts.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;
using Kind = DocumentSaveOutcome::Kind;

namespace {

// Replaces the document bytes [from, to) with the text, as the user would.
void edit(SaveRig& rig, int64_t from, int64_t to, const std::string& text) {
  // A locked buffer ignores edits without a word, so this check keeps a test from going on with
  // text that was never changed.
  ASSERT_TRUE(rig.buffer().isEditable());
  // Deleting first lets the insertion use the same offset: replacing [0, 5) of "alpha beta\n" with
  // "ALPHA!" goes through " beta\n" to "ALPHA! beta\n". With from equal to to, it is a plain
  // insertion.
  if (to > from) rig.buffer().deleteRange({from, to});
  rig.buffer().insert(text, from);
  rig.host->unsavedChanges = true;
}

// The entry the rig's host records when watching of this path begins, for comparison with its list
// of calls.
std::string start(const fs::path& url) { return "start " + url.string(); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that cannot
// be read fails the test and yields an empty identity, so the caller can go on.
FileIdentity identityOf(const fs::path& file) {
  std::optional<FileIdentity> identity = FileIdentityReader::identity(file);
  EXPECT_TRUE(identity) << file;
  return identity.value_or(FileIdentity{});
}

// Sets or clears the immutable attribute; false where the file system or the user refuses.
bool setImmutable(const fs::path& file, bool on) {
  // Opened for reading only: an immutable file cannot be opened for writing, and then the
  // attribute could not be cleared again.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only the one bit changes; the file's other attributes are written back as they were read.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // Setting the flags needs a privilege of its own and a file system that supports them, so this
    // may fail although reading them worked.
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A written file that has not been touched since: same inode, size and modification time.
void expectUntouched(const fs::path& file, const FileIdentity& before, const std::string& content) {
  // Equal content alone would not reveal a rewrite with the same bytes; the identity does.
  EXPECT_EQ(identityOf(file), before);
  EXPECT_EQ(readFile(file), content);
}

// Holds the next writes on the save queue until released.
class HeldWrites {
 public:
  // Each promise can be set once and its future taken once, so one object holds one write. The
  // hook keeps a pointer to this object, which must therefore outlive any write it is called for.
  // It has to be installed before the save starts.
  explicit HeldWrites(DocumentSaveCoordinator& coordinator) {
    coordinator.aroundWriteForTesting = [this](const std::function<void()>& write) {
      entered_.set_value();
      release_.get_future().wait();
      write();
    };
  }
  void waitUntilHeld() { entered_.get_future().wait(); }
  void release() { release_.set_value(); }

 private:
  // Set on the save queue when the write is reached, and awaited by the test.
  std::promise<void> entered_;
  // The other direction: set by the test, and awaited on the save queue before the write goes on.
  std::promise<void> release_;
};

}  // namespace

TEST(DocumentSaveCoordinatorTest, SavesTheDocumentAndReopensItOnTheWrittenFile) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* target;
    // Save As passes true. The outcome then names the target even when that is the document's own
    // file, whereas a plain Save names it only if it differs.
    bool adoptingIdentity;
    bool resultURL;  // the outcome names the target, which the document now belongs to
  };
  const Case cases[] = {
      {"Save", "doc.txt", false, false},
      {"Save As to a new file", "copy.txt", true, true},
      {"Save As onto its own file", "doc.txt", true, true},
      {"Save to another file", "other.txt", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Targets left by an earlier case are removed, so each case starts with the document's own
    // file alone.
    fs::remove(dir / "copy.txt");
    fs::remove(dir / "other.txt");
    writeFile(dir / "doc.txt", "alpha beta\n");
    SaveRig rig;
    rig.openLocal(dir / "doc.txt");
    edit(rig, 0, 5, "ALPHA!");
    const fs::path target = dir / c.target;

    DocumentSaveOutcome outcome = rig.saveAtomically(target, c.adoptingIdentity);
    EXPECT_EQ(outcome, DocumentSaveOutcome::saved(c.resultURL ? std::optional(target) : std::nullopt));
    EXPECT_EQ(readFile(target), "ALPHA! beta\n");
    EXPECT_EQ(rig.session->fileURL, c.resultURL ? target : dir / "doc.txt");
    // The baseline must be the identity of the file just written. In-place saves compare against
    // it, and a stale one would make the next of them refuse.
    EXPECT_EQ(rig.session->baselineIdentity, identityOf(target));
    // Watching stops before the write, so the program's own save is not taken for a change by
    // someone else, and starts again on the file the document now belongs to.
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", "saved", start(*rig.session->fileURL)}));
    EXPECT_TRUE(rig.host->watcher.isWatching());
    EXPECT_FALSE(rig.buffer().isDirty());
    EXPECT_FALSE(rig.buffer().explicitLock);
    EXPECT_FALSE(rig.coordinator->needsRebaseline());
    EXPECT_TRUE(rig.journal->baselineValid);
    ASSERT_TRUE(waitForIndex(rig.buffer()));
    EXPECT_EQ(contentOf(rig.buffer()), "ALPHA! beta\n");
  }
}

// The four cases cross the target with the kind of save. The lock protects the document's own
// file, so Save As onto that same path is refused too, and a plain save to another path is no way
// round it.
TEST(DocumentSaveCoordinatorTest, TheUsersLockRefusesEverythingButSaveAsToAnotherFile) {
  TempDir dir;
  struct Case {
    const char* target;
    bool exporting;
    // The expected message; empty where the save must succeed.
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"doc.txt", false, SaveMessages::kLocked},
      {"doc.txt", true, SaveMessages::kLocked},
      {"copy.txt", false, SaveMessages::kLocked},
      {"copy.txt", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.exporting ? " as export" : ""));
    // Without this, a copy written by an earlier case would spoil the check that a refused save
    // creates no file.
    fs::remove(dir / "copy.txt");
    writeFile(dir / "doc.txt", "text\n");
    SaveRig rig;
    rig.openLocal(dir / "doc.txt");
    edit(rig, 0, 0, "more ");
    rig.host->lockedByUser = true;
    const FileIdentity before = identityOf(dir / "doc.txt");

    DocumentSaveOutcome outcome = rig.saveAtomically(dir / c.target, c.exporting);
    if (c.refusal) {
      EXPECT_EQ(outcome, DocumentSaveOutcome::failed(*c.refusal));
      EXPECT_TRUE(rig.host->calls.empty());
      EXPECT_FALSE(fs::exists(dir / "copy.txt"));
      EXPECT_TRUE(rig.buffer().isDirty());
    } else {
      EXPECT_EQ(outcome, DocumentSaveOutcome::saved(dir / "copy.txt"));
      EXPECT_EQ(readFile(dir / "copy.txt"), "more text\n");
    }
    // Holds for the allowed save as well: exporting a locked document must not touch the file it
    // came from.
    expectUntouched(dir / "doc.txt", before, "text\n");
  }
  // In place, only the document's own file exists: refused.
  writeFile(dir / "doc.txt", "text\n");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 1, "T");
  rig.host->lockedByUser = true;
  EXPECT_FALSE(rig.coordinator->canSaveInPlace());
  EXPECT_EQ(rig.saveInPlace(rig.session->baselineIdentity), DocumentSaveOutcome::failed(SaveMessages::kLocked));
  EXPECT_EQ(rig.savePatchingInPlace(), DocumentSaveOutcome::nothingToSave());  // not in-place-only storage
  EXPECT_EQ(readFile(dir / "doc.txt"), "text\n");
}

TEST(DocumentSaveCoordinatorTest, AnImmutableFileIsNeverWritten) {
  TempDir dir;
  writeFile(dir / "doc.txt", "document\n");
  writeFile(dir / "frozen.txt", "frozen\n");
  if (!setImmutable(dir / "frozen.txt", true)) GTEST_SKIP() << "the immutable attribute cannot be set here";
  // Clears the attribute however the test ends, also after a failed assertion. It is declared
  // after the folder and so destroyed before it; an immutable file could not be deleted with the
  // folder.
  struct Thaw {
    fs::path file;
    ~Thaw() { setImmutable(file, false); }
  } thaw{dir / "frozen.txt"};

  // Save As onto it from a writable document.
  SaveRig writable;
  writable.openLocal(dir / "doc.txt");
  edit(writable, 0, 0, "new ");
  // The message depends on whose file it is: a target that merely is immutable gives kImmutable,
  // while the document's own file counts as locked and gives kLocked below.
  EXPECT_EQ(writable.saveAtomically(dir / "frozen.txt", true), DocumentSaveOutcome::failed(SaveMessages::kImmutable));

  // Its own document: the window counts it as locked.
  SaveRig own;
  own.openLocal(dir / "frozen.txt");
  edit(own, 0, 1, "F");
  EXPECT_EQ(own.saveAtomically(dir / "frozen.txt", false), DocumentSaveOutcome::failed(SaveMessages::kLocked));
  EXPECT_EQ(own.saveInPlace(own.session->baselineIdentity), DocumentSaveOutcome::failed(SaveMessages::kLocked));
  // Save As elsewhere is how its edits get out.
  EXPECT_EQ(own.saveAtomically(dir / "thawed.txt", true), DocumentSaveOutcome::saved(dir / "thawed.txt"));
  EXPECT_EQ(readFile(dir / "thawed.txt"), "Frozen\n");
  EXPECT_EQ(readFile(dir / "frozen.txt"), "frozen\n");
}

TEST(DocumentSaveCoordinatorTest, AFileOnAReadOnlyVolumeIsNeverWritten) {
  TempDir dir;
  fs::create_directory(dir / "volume");
  const std::string volume = (dir / "volume").string();
  if (runShell("mount -t tmpfs quarn-test '" + volume + "' 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root with mount rights)";
  }
  // Declared after the folder, so the unmount comes before the folder is deleted, and it also runs
  // when an assertion returns early.
  struct Unmount {
    std::string path;
    ~Unmount() { runShell("umount '" + path + "' 2>/dev/null"); }
  } unmount{volume};
  writeFile(dir / "volume" / "target.txt", "on the volume\n");
  // The file is created while the volume can still be written; only then is the volume made
  // read-only.
  ASSERT_EQ(runShell("mount -o remount,ro '" + volume + "'"), 0);

  writeFile(dir / "doc.txt", "document\n");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "new ");
  EXPECT_EQ(rig.saveAtomically(dir / "volume" / "target.txt", true),
            DocumentSaveOutcome::failed(SaveMessages::kReadOnlyVolume));
  EXPECT_EQ(readFile(dir / "volume" / "target.txt"), "on the volume\n");
}

TEST(DocumentSaveCoordinatorTest, AFileTheUserMayNotWriteIsNeverWritten) {
  TempDir dir;
  // Gives other users access to the folder, since the save below runs without privileges and must
  // reach the files in it.
  fs::permissions(dir.path(), fs::perms(0755));
  writeFile(dir / "doc.txt", "document\n");
  writeFile(dir / "theirs.txt", "theirs\n");
  // No one has the write bit, but root would pass over that, which is why the save runs without
  // privileges. The document is opened and edited before they are given up.
  fs::permissions(dir / "theirs.txt", fs::perms(0444));
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "new ");
  // An empty result means that the privileges could not be dropped, not that the save had no
  // message.
  auto message = runWithoutPrivileges([&] { return rig.saveAtomically(dir / "theirs.txt", true).message; });
  ASSERT_TRUE(message) << "could not run without privileges";
  EXPECT_EQ(*message, SaveMessages::kNoPermission);
  EXPECT_EQ(readFile(dir / "theirs.txt"), "theirs\n");
}

// Written, but not re-opened: the bytes stay written, the document is locked and its journal gone,
// and the next save only re-opens, without writing, restoring the lock the buffer had before.
TEST(DocumentSaveCoordinatorTest, AFailedReopenIsFinishedByTheNextSaveWithoutWritingAgain) {
  TempDir dir;
  struct Case {
    const char* name;
    bool inPlace;
    bool lockedBefore;
    bool rebaseFails;  // the file opens, but the document refuses it
  };
  const Case cases[] = {
      {"atomic save, the open fails", false, false, false},
      {"atomic save, the re-base fails", false, false, true},
      {"in-place save of a locked buffer", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "doc.txt";
    writeFile(file, "hello world\n");
    SaveRig rig;
    rig.openLocal(file);
    edit(rig, 0, 5, "HELLO");
    // The journal is forced onto disk and seen there first; otherwise its absence after the save
    // would prove nothing.
    rig.journal->writeNow();
    rig.journal->flush();
    ASSERT_TRUE(fs::exists(DeltaJournalStore::journalURL(file)));
    // Set after the edit, because a locked buffer would have ignored it. The failed re-open locks
    // the buffer too, so the earlier state has to be remembered for the end.
    rig.buffer().explicitLock = c.lockedBefore;
    (c.rebaseFails ? rig.oversizedReopens : rig.failingReopens) = 1;

    DocumentSaveOutcome first =
        c.inPlace ? rig.saveInPlace(rig.session->baselineIdentity) : rig.saveAtomically(file, false);
    EXPECT_EQ(first, DocumentSaveOutcome::savedButNotRebaselined());
    EXPECT_EQ(readFile(file), "HELLO world\n");
    // No "saved", as the document was not re-based, yet the file is watched again while the save
    // is pending.
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", start(file)}));
    EXPECT_FALSE(fs::exists(DeltaJournalStore::journalURL(file)));
    EXPECT_FALSE(rig.journal->baselineValid);
    EXPECT_TRUE(rig.coordinator->needsRebaseline());
    EXPECT_TRUE(rig.buffer().explicitLock);
    // The pending lock swallows this insertion. Text typed now would not be in the file that the
    // next save re-opens, and would be lost.
    rig.buffer().insert("typed while pending ", 0);
    EXPECT_EQ(contentOf(rig.buffer()), "HELLO world\n");

    // Taken between the two saves, to tell a mere re-open from a second write of the same bytes.
    const FileIdentity written = identityOf(file);
    rig.host->calls.clear();
    DocumentSaveOutcome second =
        c.inPlace ? rig.saveInPlace(rig.session->baselineIdentity) : rig.saveAtomically(file, false);
    EXPECT_EQ(second, DocumentSaveOutcome::saved());
    expectUntouched(file, written, "HELLO world\n");
    // One attempt that failed and one that finished the save.
    EXPECT_EQ(rig.reopens, 2);
    // There is no "stop" this time, since nothing is written.
    EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"saved", start(file)}));
    EXPECT_FALSE(rig.coordinator->needsRebaseline());
    // The pending lock gives way to the state from before the first save: a buffer that was locked
    // stays locked, another becomes editable.
    EXPECT_EQ(rig.buffer().explicitLock, c.lockedBefore);
    EXPECT_TRUE(rig.journal->baselineValid);
    EXPECT_EQ(rig.session->baselineIdentity, written);
    EXPECT_FALSE(rig.buffer().isDirty());
  }
}

// A retry writes nothing and only re-opens, so it must first make sure that the file is still the
// one this save wrote. Otherwise the document would show someone else's text as its own saved
// state.
TEST(DocumentSaveCoordinatorTest, AFileChangedBeforeTheRetryIsNotReopened) {
  TempDir dir;
  const fs::path file = dir / "doc.txt";
  writeFile(file, "hello world\n");
  SaveRig rig;
  rig.openLocal(file);
  edit(rig, 0, 5, "HELLO");
  rig.failingReopens = 1;
  ASSERT_EQ(rig.saveAtomically(file, false), DocumentSaveOutcome::savedButNotRebaselined());

  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  // The changes follow one another on the same rig: a refusal leaves the save pending, so the
  // second attempt meets the same check.
  const Change changes[] = {
      {"another size", [&] { writeFile(file, "someone else's text\n"); }},
      {"another inode",
       [&] {
         writeFile(dir / "swap.txt", readFile(file));
         fs::rename(dir / "swap.txt", file);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    const std::string theirs = readFile(file);
    rig.host->calls.clear();
    EXPECT_EQ(rig.saveAtomically(file, false), DocumentSaveOutcome::failed(SaveMessages::kChangedAgain));
    EXPECT_EQ(readFile(file), theirs);
    // The refusal comes before the watcher is touched, and the save stays pending with its lock.
    EXPECT_TRUE(rig.host->calls.empty());
    EXPECT_TRUE(rig.coordinator->needsRebaseline());
    EXPECT_TRUE(rig.buffer().explicitLock);
  }
}

TEST(DocumentSaveCoordinatorTest, APendingSaveLapsesWhenAnotherDocumentIsInstalled) {
  TempDir dir;
  writeFile(dir / "doc.txt", "first\n");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "1 ");
  rig.failingReopens = 1;
  ASSERT_EQ(rig.saveAtomically(dir / "doc.txt", false), DocumentSaveOutcome::savedButNotRebaselined());
  ASSERT_TRUE(rig.coordinator->needsRebaseline());

  // The same path is opened again on purpose: the pending save belongs to the document that was
  // replaced, not to the path, so even here it lapses and the new document is free to be edited.
  rig.openLocal(dir / "doc.txt");
  EXPECT_FALSE(rig.coordinator->needsRebaseline());
  EXPECT_FALSE(rig.buffer().explicitLock);
  edit(rig, 0, 0, "2 ");
  EXPECT_EQ(rig.saveAtomically(dir / "doc.txt", false), DocumentSaveOutcome::saved());
  // The first save did write "1 first\n", which the second opening read; its own edit puts "2 " in
  // front, so both are in the file.
  EXPECT_EQ(readFile(dir / "doc.txt"), "2 1 first\n");
}

// Uses a link as the target, which is refused after the watcher was stopped. The failure path
// therefore has to start watching the old file again and leave the document editable, with its
// edits and its own path.
TEST(DocumentSaveCoordinatorTest, AFailedWriteLeavesTheDocumentAsItWas) {
  TempDir dir;
  writeFile(dir / "doc.txt", "document\n");
  writeFile(dir / "real.txt", "real\n");
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "edited ");

  DocumentSaveOutcome outcome = rig.saveAtomically(dir / "link.txt", true);
  EXPECT_EQ(outcome.kind, Kind::failed);
  EXPECT_EQ(outcome.message,
            "Atomic save requires a regular file, not a symlink or device. Use Save As with the real target path.");
  EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", start(dir / "doc.txt")}));
  EXPECT_EQ(readFile(dir / "real.txt"), "real\n");
  EXPECT_EQ(rig.session->fileURL, dir / "doc.txt");
  EXPECT_TRUE(rig.buffer().isDirty());
  EXPECT_TRUE(rig.buffer().isEditable());
  EXPECT_FALSE(rig.coordinator->needsRebaseline());
  EXPECT_EQ(contentOf(rig.buffer()), "edited document\n");
}

TEST(DocumentSaveCoordinatorTest, AFolderThatCouldNotBeFlushedIsASaveWithItsWarning) {
  TempDir dir;
  writeFile(dir / "doc.txt", "document\n");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "edited ");
  // The hook is in place just while the write runs, so the count starts with that write. A
  // non-zero result makes the call fail with that error: the first fsync counts 1 and passes, the
  // second counts 2 and gets EIO.
  rig.coordinator->aroundWriteForTesting = [](const std::function<void()>& write) {
    int fsyncs = 0;  // the staging file's first, the folder's last
    sys::ScopedFaultHook hook([&](sys::Call call) { return call == sys::Call::fsync && ++fsyncs == 2 ? EIO : 0; });
    write();
  };
  DocumentSaveOutcome outcome = rig.saveAtomically(dir / "doc.txt", false);
  // The folder is flushed last, when the new file is already in place. Calling this a failure
  // would be untrue, so the outcome is a save with a warning and the document is re-based as
  // usual.
  EXPECT_EQ(outcome.kind, Kind::saved);
  EXPECT_EQ(outcome.warning,
            "The file was saved, but its folder could not be flushed to disk (Input/output error); the save may not "
            "survive a crash.");
  EXPECT_EQ(readFile(dir / "doc.txt"), "edited document\n");
  EXPECT_FALSE(rig.coordinator->needsRebaseline());
}

// The write runs off the main thread; meanwhile the document refuses edits and other saves.
TEST(DocumentSaveCoordinatorTest, WhileAWriteRunsTheDocumentWaitsForIt) {
  TempDir dir;
  writeFile(dir / "doc.txt", "document\n");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "edited ");
  HeldWrites held(*rig.coordinator);

  std::optional<DocumentSaveOutcome> first;
  rig.coordinator->saveAtomically(dir / "doc.txt", false, [&](const DocumentSaveOutcome& got) { first = got; });
  // The outcome is delivered later through the main queue, even though the call was made on the
  // main thread.
  EXPECT_FALSE(first);  // never before the call returns
  held.waitUntilHeld();
  EXPECT_TRUE(rig.coordinator->isSaveInProgress());
  EXPECT_FALSE(rig.buffer().isEditable());
  EXPECT_FALSE(rig.coordinator->canSaveInPlace());
  // The save queue is blocked by the held write, so these refusals must be decided without it; a
  // save that queued up behind the first would get no outcome before release().
  EXPECT_EQ(rig.saveAtomically(dir / "copy.txt", true), DocumentSaveOutcome::failed(SaveMessages::kSaveInProgress));
  EXPECT_EQ(rig.saveInPlace(rig.session->baselineIdentity), DocumentSaveOutcome::failed(SaveMessages::kSaveInProgress));
  EXPECT_FALSE(first);

  held.release();
  EXPECT_EQ(SaveRig::await(first), DocumentSaveOutcome::saved());
  EXPECT_FALSE(rig.coordinator->isSaveInProgress());
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));
  EXPECT_EQ(readFile(dir / "doc.txt"), "edited document\n");
  ASSERT_TRUE(waitForIndex(rig.buffer()));
  EXPECT_TRUE(rig.buffer().isEditable());
}

// A window that installs another document while its write runs: the bytes are written, nothing is
// re-based onto them and nothing stays pending.
TEST(DocumentSaveCoordinatorTest, ADocumentReplacedDuringTheWriteIsLeftAlone) {
  TempDir dir;
  writeFile(dir / "doc.txt", "document\n");
  writeFile(dir / "other.txt", "other\n");
  SaveRig rig;
  rig.openLocal(dir / "doc.txt");
  edit(rig, 0, 0, "edited ");
  // Keeps the old buffer alive after the session has let go of it, so that its lock can be
  // examined at the end.
  std::shared_ptr<PieceTableBuffer> written = rig.session->documentBuffer;
  HeldWrites held(*rig.coordinator);

  std::optional<DocumentSaveOutcome> outcome;
  rig.coordinator->saveAtomically(dir / "doc.txt", false, [&](const DocumentSaveOutcome& got) { outcome = got; });
  held.waitUntilHeld();
  // Installed while the write is held, so the write surely ends after the document was replaced.
  rig.openLocal(dir / "other.txt");
  held.release();
  // The bytes are on disk, but there is no document left to re-base. Unlike after a failed
  // re-open, nothing stays pending and the old buffer gets its lock released.
  EXPECT_EQ(SaveRig::await(outcome), DocumentSaveOutcome::savedButNotRebaselined());
  EXPECT_EQ(readFile(dir / "doc.txt"), "edited document\n");
  EXPECT_FALSE(rig.coordinator->needsRebaseline());
  EXPECT_FALSE(written->explicitLock);
  EXPECT_TRUE(rig.buffer().isEditable());
  // The late end of the write adds neither "saved" nor a start on doc.txt, which would turn the
  // watcher away from the document now shown.
  EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", start(dir / "other.txt")}));
}

TEST(DocumentSaveCoordinatorTest, InPlaceSavesOnlyTheFileItOpenedAndOnlyAtTheSameLength) {
  TempDir dir;
  const fs::path file = dir / "doc.txt";
  struct Case {
    const char* name;
    std::function<void(SaveRig&)> change;
    std::optional<std::string> failure;  // the saver's message
    // "HELLO!" puts six bytes in place of five, so the document grows from 12 to 13 and cannot be
    // patched into its file. Such a case has its own outcome rather than a message.
    bool lengthChange = false;
  };
  const Case cases[] = {
      {"same length", [](SaveRig& rig) { edit(rig, 0, 5, "HELLO"); }, std::nullopt},
      {"longer", [](SaveRig& rig) { edit(rig, 0, 5, "HELLO!"); }, std::nullopt, true},
      {"file grew on disk",
       [&](SaveRig& rig) {
         edit(rig, 0, 5, "HELLO");
         writeFile(file, "hello world, longer\n");
       },
       "file changed on disk since edit; refusing in-place write"},
      {"file replaced on disk",
       [&](SaveRig& rig) {
         edit(rig, 0, 5, "HELLO");
         // The replacement also has 12 bytes, so the size cannot give it away; the identity taken
         // when the file was opened has to.
         writeFile(dir / "swap.txt", "jello world\n");
         fs::rename(dir / "swap.txt", file);
       },
       "file replaced on disk since edit; refusing in-place write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file, "hello world\n");
    SaveRig rig;
    rig.openLocal(file);
    const FileIdentity opened = identityOf(file);
    c.change(rig);
    // Read after the case's change, so a failed save is compared with what the other program left
    // and not with the original text.
    const std::string onDisk = readFile(file);
    const bool expectSaved = !c.failure && !c.lengthChange;
    // These two answers look at the document alone: they stay true when the file has changed on
    // disk, which is found out only when the save itself runs.
    EXPECT_EQ(rig.coordinator->isInPlaceSavePossible(), !c.lengthChange);
    EXPECT_EQ(rig.coordinator->canSaveInPlace(), !c.lengthChange);

    DocumentSaveOutcome outcome = rig.saveInPlace(rig.session->baselineIdentity);
    if (expectSaved) {
      EXPECT_EQ(outcome, DocumentSaveOutcome::saved());
      EXPECT_EQ(readFile(file), "HELLO world\n");
      // The same inode shows that the bytes were written into the existing file; an atomic save
      // would have put a new file in its place.
      EXPECT_EQ(identityOf(file).inode, opened.inode);
      EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", "saved", start(file)}));
      EXPECT_FALSE(rig.buffer().isDirty());
    } else if (c.lengthChange) {
      EXPECT_EQ(outcome, DocumentSaveOutcome::refusedLengthChange());
      // A change of length is refused before the watcher is stopped, while the saver's own
      // refusals below come after it and so need a start to follow.
      EXPECT_TRUE(rig.host->calls.empty());
      EXPECT_EQ(readFile(file), onDisk);
    } else {
      EXPECT_EQ(outcome, DocumentSaveOutcome::failed(*c.failure));
      EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", start(file)}));
      EXPECT_EQ(readFile(file), onDisk);
      EXPECT_TRUE(rig.buffer().isDirty());
      EXPECT_TRUE(rig.buffer().isEditable());
    }
  }
}

TEST(DocumentSaveCoordinatorTest, WithoutADocumentThereIsNothingToSave) {
  TempDir dir;
  SaveRig empty;
  EXPECT_EQ(empty.saveAtomically(dir / "doc.txt", false), DocumentSaveOutcome::nothingToSave());
  EXPECT_EQ(empty.saveInPlace(std::nullopt), DocumentSaveOutcome::nothingToSave());
  EXPECT_EQ(empty.savePatchingInPlace(), DocumentSaveOutcome::nothingToSave());
  EXPECT_FALSE(empty.coordinator->hasFileBackedDocument());
  EXPECT_FALSE(empty.coordinator->isInPlaceSavePossible());
  // The refusal comes first: an untitled document the user locked.
  empty.host->lockedByUser = true;
  EXPECT_EQ(empty.saveAtomically(dir / "doc.txt", false), DocumentSaveOutcome::failed(SaveMessages::kLocked));
  EXPECT_TRUE(empty.host->calls.empty());
  EXPECT_FALSE(fs::exists(dir / "doc.txt"));
}

// Storage that can only be patched goes through savePatchingInPlace, which gives nothingToSave for
// an ordinary file. Success, a changed length and a changed image all pass through the same stop
// and start of the watcher.
TEST(DocumentSaveCoordinatorTest, ADiskImageIsPatchedInPlaceAndWatchedAgainWhateverHappens) {
  TempDir dir;
  const fs::path image = dir / "disk.img";
  struct Case {
    const char* name;
    std::function<void(SaveRig&)> change;
    Kind kind;
  };
  const Case cases[] = {
      {"same length", [](SaveRig& rig) { edit(rig, 600, 604, "QUAR"); }, Kind::saved},
      {"longer", [](SaveRig& rig) { edit(rig, 600, 600, "Q"); }, Kind::refusedLengthChange},
      {"image changed since it was opened",
       [&](SaveRig& rig) {
         edit(rig, 600, 604, "QUAR");
         // conv=notrunc keeps the image at 4096 bytes, and offsets 10 to 14 lie far from the edit
         // at 600. Neither the size nor the bytes about to be patched reveal the change, and the
         // save must refuse all the same.
         ASSERT_EQ(runShell("printf other | dd of='" + image.string() + "' bs=1 seek=10 conv=notrunc 2>/dev/null"), 0);
       },
       Kind::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first because truncate would leave an existing image of this size as it is, with the
    // patch of the case before; a new one is 4096 zero bytes.
    fs::remove(image);
    ASSERT_EQ(runShell("truncate -s 4096 '" + image.string() + "'"), 0);
    SaveRig rig;
    rig.openLocal(image);
    ASSERT_NE(dynamic_cast<InPlaceOnlyStorage*>(rig.session->provider.get()), nullptr);
    c.change(rig);
    const std::string onDisk = readFile(image);

    DocumentSaveOutcome outcome = rig.savePatchingInPlace();
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    if (c.kind == Kind::saved) {
      EXPECT_EQ(outcome, DocumentSaveOutcome::saved());
      // Takes offsets 598 to 605: two zeros, the patch at 600 to 603, two zeros, so a patch that
      // was shifted or too long would show. The length is given because the literal contains null
      // bytes.
      EXPECT_EQ(readFile(image).substr(598, 8), std::string("\0\0QUAR\0\0", 8));
      EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", "saved", start(image)}));
      EXPECT_FALSE(rig.buffer().isDirty());
    } else {
      EXPECT_EQ(readFile(image), onDisk);
      // Unlike saveInPlace, which refuses a changed length without any call, this path has stopped
      // the watcher by then.
      EXPECT_EQ(rig.host->calls, (std::vector<std::string>{"stop", start(image)}));
      EXPECT_TRUE(rig.buffer().isDirty());
    }
    EXPECT_FALSE(rig.coordinator->needsRebaseline());
    EXPECT_EQ(fs::file_size(image), 4096u);
  }
}

TEST(DocumentSaveCoordinatorTest, ADecompressedArchiveIsOnlyEverSavedAsAnotherFile) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  writeFile(dir / "server.log", "GET /\n");
  gzipFile(dir / "server.log", dir / "server.log.gz");
  GzipDecompressor::Options options;
  // No spare room is asked for, so the test does not depend on how full the disk is.
  options.freeSpaceMargin = 0;
  ArchiveDocument::Prepared archive = ArchiveDocument::prepare(dir / "server.log.gz", options, dir / "tmp");
  SaveRig rig;
  rig.openProvider(archive.provider, archive.temporaryURL);
  edit(rig, 0, 0, "HEAD /\n");

  // The four refusals cover the archive itself, the decompressed copy the document reads from,
  // another path without Save As, and the in-place save. None of them gets as far as the watcher.
  EXPECT_EQ(rig.saveAtomically(dir / "server.log.gz", true), DocumentSaveOutcome::failed(kArchiveSaveRefusal));
  EXPECT_EQ(rig.saveAtomically(archive.temporaryURL, true), DocumentSaveOutcome::failed(kArchiveSaveRefusal));
  EXPECT_EQ(rig.saveAtomically(dir / "plain.log", false), DocumentSaveOutcome::failed(kArchiveSaveRefusal));
  EXPECT_EQ(rig.saveInPlace(rig.session->baselineIdentity), DocumentSaveOutcome::failed(kArchiveSaveRefusal));
  EXPECT_TRUE(rig.host->calls.empty());
  EXPECT_FALSE(fs::exists(dir / "plain.log"));

  // Saved as another file whose re-open fails: Save finishes that save on its file.
  rig.failingReopens = 1;
  EXPECT_EQ(rig.saveAtomically(dir / "plain.log", true), DocumentSaveOutcome::savedButNotRebaselined());
  // The pending save allows a plain Save to its own target and no other; any other path meets the
  // archive's refusal as before.
  EXPECT_EQ(rig.saveAtomically(dir / "elsewhere.log", false), DocumentSaveOutcome::failed(kArchiveSaveRefusal));
  // This plain Save would be refused for an archive, but here it only finishes the Save As, and
  // the outcome names the file the document moves to.
  EXPECT_EQ(rig.saveAtomically(dir / "plain.log", false), DocumentSaveOutcome::saved(dir / "plain.log"));
  EXPECT_EQ(readFile(dir / "plain.log"), "HEAD /\nGET /\n");
  EXPECT_EQ(rig.session->fileURL, dir / "plain.log");
  // The document now stands on an ordinary file, so later saves need no Save As.
  EXPECT_EQ(ArchiveDocument::saveRequiresSaveAs(rig.session->provider.get()), false);
}
