#include "External/FileWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "support/WatchSupport.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
using Change = FileWatcher::Change;

namespace {

constexpr double kPoll = 0.05;

// A file "w/app.log" under a private root; shell commands run in the root.
class Watched {
 public:
  explicit Watched(Triggers triggers = Triggers::all) : events(std::make_shared<ObservedEvents>(triggers)) {
    std::filesystem::create_directory(folder);
    writeFile(file, "first line\n");
  }

  void start(const std::filesystem::path& path) {
    watcher = FileWatcher::create(
        path, kPoll, [this](Change change) { reports.push_back(change); }, nullptr, events);
  }
  void start() { start(file); }

  void run(const std::string& command) {
    ASSERT_EQ(runShell("cd '" + root.path().string() + "' && " + command), 0) << command;
  }
  bool waitForReports(size_t count) {
    return MainQueue::runUntil([&] { return reports.size() >= count; }, 10s);
  }
  // Runs the command, waits for the expected number of reports, then for every trigger to have
  // had its say, so that a duplicate would show.
  void act(const std::string& command, size_t expected) {
    size_t before = reports.size();
    run(command);
    if (expected > 0) {
      ASSERT_TRUE(waitForReports(before + expected)) << command;
    }
    ASSERT_TRUE(events->settle());
  }

  TempDir root;
  std::filesystem::path folder = root / "w";
  std::filesystem::path file = folder / "app.log";
  std::shared_ptr<ObservedEvents> events;
  std::vector<Change> reports;
  std::shared_ptr<FileWatcher> watcher;
};

struct ActionCase {
  const char* name;
  const char* command;
  std::vector<Change> expected;
};

const ActionCase kActions[] = {
    {"append", "printf 'more\\n' >> w/app.log", {Change::inPlace}},
    {"truncate", "truncate -s 0 w/app.log", {Change::inPlace}},
    // Only the nanoseconds of the modification time move.
    {"touchNanoseconds", "touch -d @1700000000.250000001 w/app.log", {Change::inPlace}},
    {"copyTruncateRotation", "cp w/app.log w/app.log.1 && truncate -s 0 w/app.log", {Change::inPlace}},
    {"editorSaveByRename", "printf 'new\\n' > w/app.log.tmp && mv w/app.log.tmp w/app.log", {Change::replaced}},
    {"remove", "rm w/app.log", {Change::deleted}},
    {"renameAway", "mv w/app.log w/app.log.old", {Change::deleted}},
    {"permissionsOnly", "chmod 600 w/app.log && ln w/app.log w/second-name", {}},
    {"folderRemoved", "rm -rf w", {Change::deleted}},
    // The path cannot be resolved any more (not a folder): examination failures are deletions.
    {"folderBecomesFile", "rm -rf w && printf x > w", {Change::deleted}},
};

class FileWatcherActionTest : public ::testing::TestWithParam<std::tuple<ActionCase, Triggers>> {};

TEST_P(FileWatcherActionTest, EachActionGivesExactlyOneReport) {
  auto [action, triggers] = GetParam();
  Watched watched(triggers);
  watched.run("touch -d @1700000000.25 w/app.log");
  watched.start();
  ASSERT_TRUE(watched.watcher);
  watched.act(action.command, action.expected.size());
  EXPECT_EQ(watched.reports, action.expected);
}

INSTANTIATE_TEST_SUITE_P(RealTools, FileWatcherActionTest,
                         ::testing::Combine(::testing::ValuesIn(kActions),
                                            ::testing::Values(Triggers::all, Triggers::pollOnly, Triggers::eventsOnly)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + toString(std::get<1>(info.param));
                         });

class FileWatcherSequenceTest : public ::testing::TestWithParam<Triggers> {};

TEST_P(FileWatcherSequenceTest, FollowsTheNewFileAfterARenameOver) {
  Watched watched(GetParam());
  watched.start();
  watched.act("printf 'saved\\n' > w/.app.log.swp && mv w/.app.log.swp w/app.log", 1);
  // Appending to the new file is seen: the watch moved to the file now at the path.
  watched.act("printf 'more\\n' >> w/app.log", 1);
  EXPECT_EQ(watched.reports, (std::vector{Change::replaced, Change::inPlace}));
}

TEST_P(FileWatcherSequenceTest, ReportsDeletionThenRecreation) {
  Watched watched(GetParam());
  watched.start();
  watched.act("rm w/app.log", 1);
  watched.act("printf 'back\\n' > staged && mv staged w/app.log", 1);
  watched.act("printf 'more\\n' >> w/app.log", 1);
  EXPECT_EQ(watched.reports, (std::vector{Change::deleted, Change::replaced, Change::inPlace}));
}

INSTANTIATE_TEST_SUITE_P(Triggers, FileWatcherSequenceTest,
                         ::testing::Values(Triggers::all, Triggers::pollOnly, Triggers::eventsOnly),
                         [](const auto& info) { return std::string(toString(info.param)); });

// Status reads replayed look by look: what the watcher reports when a look catches the kernel
// between setting a file's new size and its new modification time, and that real later changes
// still come through.
TEST(FileWatcherTest, ReportsAHalfMadeChangeOnce) {
  constexpr int64_t kStart = 1700000000;
  auto seen = [](int64_t size, int64_t seconds) {
    return std::optional<WatchedFileIdentity>(WatchedFileIdentity{1, 7, size, seconds, 250000000});
  };
  struct Look {
    std::optional<WatchedFileIdentity> seen;
    std::vector<Change> reportedSoFar;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const std::vector<Change> none, once{Change::inPlace}, twice{Change::inPlace, Change::inPlace};
  const Case cases[] = {
      {"truncation seen before its time moved",
       {{seen(0, kStart), none}, {seen(0, kStart + 1), once}, {seen(0, kStart + 1), once}}},
      // Left so: the time was put back, or the clock did not move between two writes.
      {"size moved alone and stayed so", {{seen(0, kStart), none}, {seen(0, kStart), once}, {seen(0, kStart), once}}},
      {"two appends within one clock tick",
       {{seen(20, kStart + 1), once}, {seen(30, kStart + 1), once}, {seen(30, kStart + 1), twice}}},
      {"second append after the first", {{seen(20, kStart + 1), once}, {seen(30, kStart + 2), twice}}},
      {"half-made truncation, then growing again",
       {{seen(0, kStart), none}, {seen(5, kStart), none}, {seen(5, kStart + 1), once}}},
      {"half-made truncation, then deleted", {{seen(0, kStart), none}, {std::nullopt, {Change::deleted}}}},
      {"only the time moved", {{seen(11, kStart + 1), once}, {seen(11, kStart + 1), once}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto poll = std::make_shared<ManualPoll>();
    std::optional<WatchedFileIdentity> current = seen(11, kStart);
    std::vector<Change> reports;
    auto watcher = FileWatcher::create(
        "/watched/app.log", 1.0, [&](Change change) { reports.push_back(change); }, nullptr, poll,
        [&](const std::filesystem::path&) { return current; });
    ASSERT_TRUE(watcher);
    for (size_t i = 0; i < c.looks.size(); ++i) {
      SCOPED_TRACE("look " + std::to_string(i + 1));
      current = c.looks[i].seen;
      ASSERT_TRUE(poll->tick());
      MainQueue::drain();
      EXPECT_EQ(reports, c.looks[i].reportedSoFar);
    }
  }
}

TEST(FileWatcherTest, WatchesTheFileBehindASymbolicLink) {
  struct Case {
    const char* command;
    std::vector<Change> expected;
  };
  const Case cases[] = {
      {"printf 'more\\n' >> w/app.log", {Change::inPlace}},
      {"printf 'other\\n' > w/other.log && ln -s other.log w/link.tmp && mv -T w/link.tmp w/current.log",
       {Change::replaced}},
      // A link to itself cannot be resolved.
      {"ln -s current.log w/link.tmp && mv -T w/link.tmp w/current.log", {Change::deleted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Watched watched;
    watched.run("ln -s app.log w/current.log");
    watched.start(watched.folder / "current.log");
    ASSERT_TRUE(watched.watcher);
    watched.act(c.command, c.expected.size());
    EXPECT_EQ(watched.reports, c.expected);
  }
}

TEST(FileWatcherTest, NoWatcherForAPathThatCannotBeExamined) {
  TempDir dir;
  writeFile(dir / "file", "x");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  bool called = false;
  for (auto path : {dir / "missing", dir / "dangling", dir / "file" / "below", std::filesystem::path()}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(FileWatcher::create(path, kPoll, [&](Change) { called = true; }), nullptr);
  }
  MainQueue::drain();
  EXPECT_FALSE(called);
}

TEST(FileWatcherTest, NothingIsReportedAfterCancelOrDestruction) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "cancelled twice");
    Watched watched;
    watched.start();
    std::vector<Change> witnessed;
    // A second watcher on the same file shows when the change has been seen.
    auto witness = FileWatcher::create(
        watched.file, kPoll, [&](Change change) { witnessed.push_back(change); }, nullptr, watched.events);
    if (destroy) {
      watched.watcher.reset();
    } else {
      watched.watcher->cancel();
      watched.watcher->cancel();
    }
    watched.run("printf 'more\\n' >> w/app.log && rm w/app.log");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !witnessed.empty(); }, 10s));
    ASSERT_TRUE(watched.events->settle());
    EXPECT_TRUE(watched.reports.empty());
  }
}

TEST(FileWatcherTest, KeepsPollingAfterItsFolderIsRemoved) {
  Watched watched;
  watched.start();
  watched.act("rm -rf w", 1);
  // The folder's own watch has ended; the poll notices the file coming back.
  watched.act("mkdir w && printf 'back\\n' > staged && mv staged w/app.log", 1);
  EXPECT_EQ(watched.reports, (std::vector{Change::deleted, Change::replaced}));
}

TEST(FileWatcherTest, UnmountedFolderEndsItsWatchCleanly) {
  Watched watched;
  std::filesystem::remove(watched.file);  // nothing of that name under the mount point
  std::string mountPoint = watched.folder.string();
  if (runShell("mount -t tmpfs quarn-test '" + mountPoint + "' 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root with mount rights)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { runShell("umount '" + path + "' 2>/dev/null"); }
  } unmount{mountPoint};
  writeFile(watched.file, "on tmpfs\n");
  watched.start();
  watched.act("umount w", 1);
  EXPECT_EQ(watched.reports, std::vector{Change::deleted});
  watched.act("printf 'under\\n' > w/other", 0);
  EXPECT_EQ(watched.reports, std::vector{Change::deleted});
}

TEST(FileWatcherTest, BurstOfAppendsIsCoalesced) {
  Watched watched;
  watched.start();
  // The main queue is not drained while the burst runs, as in a busy application: reports that
  // wait there merge instead of piling up.
  watched.run("i=0; while [ $i -lt 10000 ]; do printf 'line %d\\n' $i >> w/app.log; i=$((i + 1)); done");
  ASSERT_TRUE(watched.waitForReports(1));
  ASSERT_TRUE(watched.events->settle());
  EXPECT_GE(watched.reports.size(), 1u);
  EXPECT_LE(watched.reports.size(), 2u);
  for (Change change : watched.reports) EXPECT_EQ(change, Change::inPlace);
  // Still watching afterwards, one report per change.
  size_t before = watched.reports.size();
  watched.act("printf 'after\\n' >> w/app.log", 1);
  EXPECT_EQ(watched.reports.size(), before + 1);
}

}  // namespace
