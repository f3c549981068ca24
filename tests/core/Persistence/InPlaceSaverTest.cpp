/*
 * Checks saving a document by overwriting only its changed bytes inside the existing file. A plan
 * lists kept ranges of the original and added bytes in file order; it qualifies when kept ranges
 * stay at their own offsets and the lengths total the file size. The tests go from that plan check
 * to real saves in a temporary folder, comparing contents, inode and counted system calls. Later
 * ones take the file's identity first and then alter the file, make a call fail, or kill the
 * saving process, and look at what is left on disk.
 */
#include "Persistence/InPlaceSaver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/SystemCalls.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

namespace {

using Plan = std::vector<SaveSegment>;

SaveSegment original(int64_t lower, int64_t upper) { return SaveSegment::original({lower, upper}); }
SaveSegment added(std::string_view text) { return SaveSegment::added(toBytes(text)); }

// Byte i is the last decimal digit of i, so digits(12) is "012345678901" and the letters written
// by the tests stand out at their offsets.
std::string digits(size_t size) {
  std::string text(size, '0');
  for (size_t i = 0; i < size; ++i) text[i] = char('0' + i % 10);
  return text;
}

// Removes as many bytes as it puts in, so the length stays the same as long as at + with.size() is
// within the text; past that the text would grow.
std::string withReplaced(std::string text, size_t at, std::string_view with) {
  return text.replace(at, with.size(), with);
}

}  // namespace

TEST(InPlaceSaverTest, ChangedRegionsOnlyForSameLengthOverwrites) {
  using Regions = std::optional<std::vector<ChangedRegion>>;
  struct Case {
    const char* name;
    Plan plan;
    int64_t size;
    // std::nullopt means the plan cannot be written in place; an empty vector means it can, with
    // no bytes to write.
    Regions expected;
  };
  // In the first case 100 + 5 + 895 bytes make 1000, and the range from 105 lands at 105. The
  // insertion makes 1005 and pushes the range from 100 to 105, so it fails on both counts.
  const Case cases[] = {
      {"one replacement",
       {original(0, 100), added("abcde"), original(105, 1000)},
       1000,
       std::vector<ChangedRegion>{{100, toBytes("abcde")}}},
      {"same plan, file one byte longer", {original(0, 100), added("abcde"), original(105, 1000)}, 1001, std::nullopt},
      {"insertion", {original(0, 100), added("abcde"), original(100, 1000)}, 1000, std::nullopt},
      {"deletion", {original(0, 100), original(105, 1000)}, 1000, std::nullopt},
      // Lengths balance out, but the middle original range moved.
      {"insertion and deletion",
       {original(0, 10), added("xy"), original(10, 50), original(52, 100)},
       100,
       std::nullopt},
      {"several regions, empty ones kept",
       {added("A"), original(1, 10), added(""), original(10, 10), added("BC"), original(12, 20), added("Z")},
       21,
       std::vector<ChangedRegion>{{0, toBytes("A")}, {10, {}}, {10, toBytes("BC")}, {20, toBytes("Z")}}},
      {"unedited", {original(0, 20)}, 20, std::vector<ChangedRegion>{}},
      {"empty plan, empty file", {}, 0, std::vector<ChangedRegion>{}},
      {"empty plan, non-empty file", {}, 5, std::nullopt},
      {"all added", {added("hello")}, 5, std::vector<ChangedRegion>{{0, toBytes("hello")}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InPlaceSaver::changedRegions(c.plan, c.size), c.expected) << c.name;
  }
}

TEST(InPlaceSaverTest, WritesOnlyTheChangedBytesIntoTheSameFile) {
  TempDir dir;
  const auto path = dir / "big.log";
  const std::string old = digits(1000);
  writeFile(path, old);
  // Taken before the save: the same inode number afterwards shows that the file was written into,
  // not swapped for a new one by a rename.
  const struct stat before = [&] {
    struct stat s {};
    ::stat(path.c_str(), &s);
    return s;
  }();
  std::map<sys::Call, int> calls;
  bool saved = false;
  {
    // Returning 0 lets the call go ahead, so this hook only counts. The block ends its life before
    // the test reads the file back.
    sys::ScopedFaultHook hook([&](sys::Call call) {
      ++calls[call];
      return 0;
    });
    saved =
        InPlaceSaver::save({original(0, 100), added("abcde"), original(105, 990), added("XYZ"), original(993, 1000)},
                           path, 1000, FileIdentityReader::identity(path));
  }
  EXPECT_TRUE(saved);
  EXPECT_EQ(readFile(path), withReplaced(withReplaced(old, 100, "abcde"), 990, "XYZ"));
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(calls[sys::Call::write], 2);  // one positioned write per region, nothing else
  EXPECT_EQ(calls[sys::Call::read], 0);
  EXPECT_EQ(calls[sys::Call::fsync], 1);

  // An empty plan against an empty file still opens, checks and synchronises it.
  writeFile(dir / "empty", "");
  // Without this the fsync of the first save would still be counted and the total below would be
  // 2.
  calls.clear();
  {
    sys::ScopedFaultHook hook([&](sys::Call call) {
      ++calls[call];
      return 0;
    });
    EXPECT_TRUE(InPlaceSaver::save({}, dir / "empty", 0, FileIdentityReader::identity(dir / "empty")));
  }
  EXPECT_EQ(calls[sys::Call::open], 1);
  EXPECT_EQ(calls[sys::Call::fsync], 1);
}

TEST(InPlaceSaverTest, APlanThatIsNotAnOverwriteTouchesNothing) {
  TempDir dir;
  const auto path = dir / "f";
  writeFile(path, digits(1000));
  // Read before the hook is installed, so that it cannot add to the count, which must stay at
  // zero.
  auto identity = FileIdentityReader::identity(path);
  int calls = 0;
  sys::ScopedFaultHook hook([&](sys::Call) {
    ++calls;
    return 0;
  });
  EXPECT_FALSE(InPlaceSaver::save({original(0, 100), added("abcde"), original(100, 1000)}, path, 1000, identity));
  // Not even without a baseline or for a missing file: nothing is opened.
  EXPECT_FALSE(InPlaceSaver::save({original(0, 10)}, dir / "missing", 20, std::nullopt));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(readFile(path), digits(1000));
  EXPECT_EQ(FileIdentityReader::identity(path), identity);
}

TEST(InPlaceSaverTest, RefusesAFileThatIsNoLongerTheOneThatWasOpened) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  // 4 + 1 + 5 bytes match the 10-byte file, so the plan itself qualifies and each refusal below
  // comes from the state of the file or its baseline.
  const Plan plan = {original(0, 4), added("!"), original(5, 10)};
  struct Case {
    const char* name;
    std::function<std::optional<FileIdentity>()> prepare;  // returns the baseline
    std::string message;
  };
  // Builds a prepare step that reads the identity first and changes the file second; the other
  // order would give a baseline that matches the change. The change is captured by copy because
  // the parameter is gone by the time the step runs.
  auto baselineThen = [&](std::function<void()> change) {
    return [&, change] {
      auto baseline = FileIdentityReader::identity(path);
      change();
      return baseline;
    };
  };
  const Case cases[] = {
      {"grew by one byte", baselineThen([&] { writeFile(path, "01234567890"); }),
       "file changed on disk since edit; refusing in-place write"},
      {"replaced by a file of the same size", baselineThen([&] {
         // Written beside the original while that still exists, so the two cannot share an inode
         // number; the size stays 10, leaving only the identity to tell them apart.
         writeFile(dir / "other", "abcdefghij");
         std::filesystem::rename(dir / "other", path);
       }),
       "file replaced on disk since edit; refusing in-place write"},
      {"rewritten at the same size", baselineThen([&] {
         writeFile(path, "abcdefghij");
         // Leaves the access time alone and sets a fixed modification time. A rewrite within one
         // clock tick could otherwise keep the old time and go unnoticed.
         timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), later, 0);
       }),
       "file replaced on disk since edit; refusing in-place write"},
      {"same inode number on another device",
       [&] {
         auto baseline = FileIdentityReader::identity(path);
         baseline->device = *baseline->device + 1;
         return baseline;
       },
       "file replaced on disk since edit; refusing in-place write"},
      {"no baseline", [] { return std::nullopt; },
       "cannot verify that doc.txt is the file that was opened; refusing in-place write"},
      {"deleted", baselineThen([&] { std::filesystem::remove(path); }), "cannot open doc.txt for writing"},
      {"replaced by a link", baselineThen([&] {
         writeFile(dir / "target", "0123456789");
         std::filesystem::remove(path);
         std::filesystem::create_symlink(dir / "target", path);
       }),
       "cannot open doc.txt for writing"},
      {"replaced by a pipe", baselineThen([&] {
         // A plain open of a pipe for writing waits for a reader, and none comes here, so this
         // case also shows that the save does not hang.
         std::filesystem::remove(path);
         ::mkfifo(path.c_str(), 0600);
       }),
       "cannot open doc.txt for writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a link or a pipe here, and writing to it would reach the
    // link's target or block. Removing a name that is already gone is not an error.
    std::filesystem::remove(path);
    std::filesystem::remove(dir / "target");
    writeFile(path, "0123456789");
    std::optional<FileIdentity> baseline = c.prepare();
    // Read after the change, since it is the changed content that must survive the refusal. Pipes
    // are skipped because reading one would block.
    std::string before = std::filesystem::is_regular_file(path) ? readFile(path) : "";
    EXPECT_EQ(errorText([&] { InPlaceSaver::save(plan, path, 10, baseline); }), c.message);
    EXPECT_EQ(std::filesystem::is_regular_file(path) ? readFile(path) : "", before);
    if (std::filesystem::exists(dir / "target")) {
      EXPECT_EQ(readFile(dir / "target"), "0123456789");
    }
  }
}

// The counterpart of the "replaced by a link" case: with openedThroughLink set, the link is
// followed, byte 4 of its target changes and the link itself remains.
TEST(InPlaceSaverTest, ADocumentOpenedThroughALinkIsWrittenThroughIt) {
  TempDir dir;
  writeFile(dir / "target", "0123456789");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  EXPECT_TRUE(InPlaceSaver::save({original(0, 4), added("!"), original(5, 10)}, dir / "link", 10,
                                 FileIdentityReader::identity(dir / "link"), /*openedThroughLink=*/true));
  EXPECT_EQ(readFile(dir / "target"), "0123!56789");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

TEST(InPlaceSaverTest, SystemFailuresAreReported) {
  TempDir dir;
  const auto path = dir / "doc.txt";
  struct Case {
    sys::Call call;
    int error;
    // An empty message means that the save is expected to succeed.
    std::string message;
  };
  const Case cases[] = {
      {sys::Call::fstat, EIO, "cannot stat doc.txt (Input/output error)"},
      {sys::Call::write, ENOSPC, "in-place write failed (No space left on device)"},
      {sys::Call::write, EINTR, ""},  // repeated
      {sys::Call::fsync, EIO, "fsync failed (Input/output error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeFile(path, "0123456789");
    auto baseline = FileIdentityReader::identity(path);
    bool failedOnce = false;
    sys::ScopedFaultHook hook([&](sys::Call call) {
      // Fails only the first matching call. The interrupted write can then succeed when repeated;
      // failing it every time would keep a retry going without end.
      if (call != c.call || failedOnce) return 0;
      failedOnce = true;
      return c.error;
    });
    EXPECT_EQ(errorText([&] {
                InPlaceSaver::save({original(0, 4), added("!"), original(5, 10)}, path, 10, baseline);
              }),
              c.message);
  }

  // Without write permission.
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to drop privileges";
  // The folder must be open to other users, so that the refusal comes from the file's 0644 mode
  // and not from failing to reach it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  writeFile(path, "0123456789");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  auto baseline = FileIdentityReader::identity(path);
  auto result = runWithoutPrivileges([&] {
    return errorText([&] { InPlaceSaver::save({original(0, 4), added("!"), original(5, 10)}, path, 10, baseline); });
  });
  EXPECT_EQ(result, "cannot open doc.txt for writing");
  EXPECT_EQ(readFile(path), "0123456789");
}

TEST(InPlaceSaverTest, KilledAtAnyPointAOneRegionSaveLeavesOldOrNewBytes) {
  // Several regions are written one after another and a crash between them leaves the first ones
  // written; a single region is written by one call, so the file is whole either way.
  TempDir dir;
  const auto path = dir / "doc.txt";
  const std::string old = digits(4096);
  const std::string edited = withReplaced(old, 1000, std::string(600, 'x'));
  const Plan plan = {original(0, 1000), added(std::string(600, 'x')), original(1600, 4096)};
  // The victim is the index of the system call at which the child dies, 0 being the first. The
  // loop normally ends earlier, at the first child that outlives all its calls.
  for (int victim = 0; victim < 8; ++victim) {
    SCOPED_TRACE(victim);
    writeFile(path, old);
    // Taken anew each round, because rewriting the file changes its times and an older baseline
    // could be refused.
    auto baseline = FileIdentityReader::identity(path);
    pid_t pid = ::fork();
    if (pid == 0) {
      int index = 0;
      sys::ScopedFaultHook hook([&](sys::Call) {
        if (index++ == victim) ::raise(SIGKILL);
        return 0;
      });
      // The child must leave through _exit on both paths; an exception that escaped would have it
      // carry on running tests as a second copy of the program.
      try {
        InPlaceSaver::save(plan, path, 4096, baseline);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string now = readFile(path);
    EXPECT_TRUE(now == old || now == edited);
    // A child killed by the signal has not exited in this sense. One that has made fewer calls
    // than the victim's index, so its save must be complete, and higher indexes would only repeat
    // it.
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(now, edited);
      break;
    }
  }
}
