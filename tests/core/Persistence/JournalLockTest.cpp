/*
 * Runs a recovery journal's lock through taking, writing, reading and removing, with a second
 * JournalLock on the same path as the probe for whether the first still holds it. The journal
 * contents come from DeltaJournal's encoder, so what read() gives back can be compared as a plan.
 * The tests call take() before write(), read() or remove(), since a lock first finds out who has
 * the journal and only then touches it. They also look at the folder and the file itself, to show
 * that refusals and failed writes leave other people's files and the folder as they were.
 */
#include "Persistence/JournalLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "Persistence/AtomicSaver.h"
#include "platform/SystemCalls.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator gives entries in no fixed order, while the tests compare the
// whole list exactly.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A journal another session holds: taking it fails, for that reason.
std::string takeFails(const fs::path& journal) {
  // The probing lock lives only for this call, so a take that succeeds is given up again on return
  // and does not disturb the later steps of a test.
  JournalLock other(journal);
  return other.take() ? "taken" : other.refusal();
}

std::string journalText(const std::string& added) {
  DeltaJournal journal;
  journal.originalPath = "/doc";
  journal.originalSize = 0;
  journal.plan = {SaveSegment::added(Bytes(added.begin(), added.end()))};
  return journal.encoded();
}

}  // namespace

TEST(JournalLockTest, OneSessionPerJournalWhicheverWayItsFolderIsSpelled) {
  TempDir dir;
  fs::create_directory(dir / "docs");
  // The link gives the same journal a second path that differs in text, so a lock that compared
  // path strings would let a second session in.
  fs::create_directory_symlink(dir / "docs", dir / "link");
  const fs::path journal = dir / "docs/app.log.quarn-journal";
  {
    JournalLock first(journal);
    // No journal yet: nothing to hold, and a write may make one.
    ASSERT_TRUE(first.take());
    EXPECT_FALSE(first.holdsFile());
    first.write(journalText("first"));
    ASSERT_TRUE(first.isOwnJournal());
    for (const fs::path& spelling : {journal, dir / "docs/./app.log.quarn-journal", dir / "link/app.log.quarn-journal"})
      EXPECT_EQ(takeFails(spelling), "another window or program holds its recovery journal") << spelling;
    // The neighbour's journal does not exist, so this take succeeds without a file; the folder
    // listing at the end shows that it made none.
    EXPECT_EQ(takeFails(dir / "docs/other.log.quarn-journal"), "taken");
    // A lock handed on stays one lock.
    JournalLock moved = std::move(first);
    // The moved-from lock is still in scope here, so the refusal shows that the hold went over to
    // the new object and was not dropped by the move.
    EXPECT_EQ(takeFails(journal), "another window or program holds its recovery journal");
  }
  // Both locks ended with the block, which frees the journal but does not delete it: the listing
  // below still finds the file.
  EXPECT_EQ(takeFails(journal), "taken");
  // The lock is the journal's own: nothing else is left beside the document.
  EXPECT_EQ(namesIn(dir / "docs"), std::vector<std::string>{"app.log.quarn-journal"});
}

TEST(JournalLockTest, TheLockGoesWithTheJournalThroughEveryRewrite) {
  TempDir dir;
  const fs::path journal = dir / "app.log.quarn-journal";
  JournalLock session(journal);
  for (const char* text : {"one", "two", "three"}) {
    // In the first round there is no file yet; in the later rounds the session already holds the
    // journal, so taking it again must succeed for the holder.
    ASSERT_TRUE(session.take());
    session.write(journalText(text));
    // Each write puts a new file under the name; it is locked before it gets there.
    EXPECT_EQ(takeFails(journal), "another window or program holds its recovery journal") << text;
    EXPECT_EQ(session.read().plan, (std::vector{SaveSegment::added(toBytes(text))}));
  }
  // Masking with perms::all leaves the nine access bits and the set-id and sticky bits, so the
  // comparison demands exactly 0600 after the rewrites.
  EXPECT_EQ(fs::status(journal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Removed by this session: the name is free again, and nothing is held.
  EXPECT_TRUE(session.remove());
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_FALSE(session.holdsFile());
  EXPECT_FALSE(session.remove());
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A journal removed behind the session's back is no longer held; the name is free for a write.
  ASSERT_TRUE(session.take());
  session.write(journalText("four"));
  // This deletion goes round the lock, so the next take() has to look at the name again and not
  // rely on the file it held before.
  fs::remove(journal);
  EXPECT_TRUE(session.take());
  EXPECT_FALSE(session.holdsFile());
}

TEST(JournalLockTest, AFirstJournalNeverReplacesOneAnotherSessionMadeMeanwhile) {
  TempDir dir;
  const fs::path journal = dir / "app.log.quarn-journal";
  JournalLock mine(journal);
  // With no file there is nothing to hold, so this success does not keep the other session below
  // from taking the same name and writing first.
  ASSERT_TRUE(mine.take());

  // Made while this session wrote: its write stops before the rename.
  JournalLock theirs(journal);
  ASSERT_TRUE(theirs.take());
  theirs.write(journalText("theirs"));
  EXPECT_THROW(mine.write(journalText("mine")), AtomicSaver::SaveError);
  EXPECT_EQ(theirs.read().plan, (std::vector{SaveSegment::added(toBytes("theirs"))}));
  EXPECT_FALSE(mine.holdsFile());
  EXPECT_EQ(mine.take() ? "taken" : mine.refusal(), "another window or program holds its recovery journal");

  // Made in the instant between the last check and the rename: the rename does not replace it.
  ASSERT_TRUE(theirs.remove());
  ASSERT_TRUE(mine.take());
  {
    // The hook runs when the rename is about to happen and returns 0, which lets the real call go
    // ahead. The rival file is therefore in place after the checks have passed, and only a rename
    // that refuses to replace can save it.
    sys::ScopedFaultHook hook([&](sys::Call call) {
      if (call == sys::Call::rename) writeFile(journal, journalText("theirs, at the last moment"));
      return 0;
    });
    EXPECT_THROW(mine.write(journalText("mine")), AtomicSaver::SaveError);
  }
  EXPECT_EQ(readFile(journal), journalText("theirs, at the last moment"));
  EXPECT_FALSE(mine.holdsFile());
  // One name in the folder means that the failed write also cleared away the file it had prepared
  // for the rename.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"app.log.quarn-journal"});
}

TEST(JournalLockTest, WhatIsNoJournalOfTheUsersIsNeitherHeldNorRemoved) {
  TempDir dir;
  const fs::path journal = dir / "app.log.quarn-journal";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string refusal;
  } cases[] = {
      {"a link",
       [&] {
         writeFile(dir / "elsewhere", "their file");
         fs::create_symlink(dir / "elsewhere", journal);
       },
       "app.log.quarn-journal is a symbolic link"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, "app.log.quarn-journal is not a regular file"},
  };
  for (const Case& c : cases) {
    // Removes the entry of the case before. On a link this deletes the link and not its target,
    // and on the first pass, with nothing there, it merely returns false.
    fs::remove(journal);
    c.plant();
    JournalLock lock(journal);
    EXPECT_FALSE(lock.take()) << c.what;
    EXPECT_EQ(lock.refusal(), c.refusal) << c.what;
    EXPECT_FALSE(lock.remove()) << c.what;
    // symlink_status looks at the entry itself without following it, so this asks whether the link
    // or pipe is still there, not whether its target is.
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal))) << c.what;
  }
  EXPECT_EQ(readFile(dir / "elsewhere"), "their file");

  if (!runningAsRoot()) GTEST_SKIP() << "needs root to plant a file of another user";
  fs::remove(journal);
  writeFile(journal, journalText("a stranger's"));
  // Giving a file to another owner needs root, hence the skip above. The contents are a valid
  // journal, so ownership alone is left as the ground for refusal.
  ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
  JournalLock lock(journal);
  EXPECT_FALSE(lock.take());
  EXPECT_EQ(lock.refusal(), "app.log.quarn-journal belongs to another user");
  EXPECT_FALSE(lock.remove());
  EXPECT_EQ(readFile(journal), journalText("a stranger's"));
}

TEST(JournalLockTest, AJournalInAFolderTheUserCannotWriteIsHeldAndRead) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to make a folder that its user cannot write";
  TempDir dir;
  // Mode 0755 lets other users enter and list the folder but not add or delete names in it. The
  // journal below changes owner while the folder does not, which separates the right to the file
  // from the right to its folder.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path journal = dir / "app.log.quarn-journal";
  writeFile(journal, journalText("kept"));
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
  std::optional<std::string> result = runWithoutPrivileges([&] {
    JournalLock session(journal);
    if (!session.take() || !session.holdsFile()) return "not taken: " + session.refusal();
    std::string out = session.read().plan == std::vector{SaveSegment::added(toBytes("kept"))} ? "read" : "misread";
    // Deleting a name needs write permission on the folder, so remove() returns false here. The
    // probe that follows shows that a failed removal does not let go of the lock.
    out += session.remove() ? ", removed" : ", kept";
    out += ", " + takeFails(journal);
    return out;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "read, kept, another window or program holds its recovery journal");
  EXPECT_EQ(readFile(journal), journalText("kept"));
}
