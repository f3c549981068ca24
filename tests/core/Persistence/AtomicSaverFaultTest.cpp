// A save must never lose data, whatever fails and wherever the process dies. Every system call of
// a save is failed in turn, and the saving process is killed before each of them in turn; after
// each, the destination holds its old bytes or the complete new bytes, and a failure the process
// survived leaves no staging folder behind.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Persistence/AtomicSaver.h"
#include "Persistence/SavePlanStreamer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/SystemCalls.h"
#include "platform/UUID.h"
#include "support/AgentPeer.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;
using AtomicSaver::MetadataPolicy;

namespace {

const std::string kOld = "The old content of the file, which must survive any failure.\n";
const std::string kNew = "The new content: longer than the old one, written in chunks of seven bytes, never mixed.\n";

enum class Route { streamedSave, privateWrite, commit };

struct Scenario {
  const char* name;
  Route route;
  bool destinationExists;
  friend void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }
};

class SaveFaults : public ::testing::TestWithParam<Scenario> {
 protected:
  std::filesystem::path destination() const { return dir_ / "doc.txt"; }

  void reset() {
    std::error_code ignored;
    for (const std::string& name : stagingFolders(dir_.path())) std::filesystem::remove_all(dir_ / name, ignored);
    std::filesystem::remove(destination(), ignored);
    if (!GetParam().destinationExists) return;
    writeFile(destination(), kOld);
    ::chmod(destination().c_str(), 0640);
    ::lsetxattr(destination().c_str(), "user.quarn.note", "kept", 4, 0);
  }

  // One save of the new content by the scenario's route. Throws what the save throws.
  AtomicSaver::SaveOutcome runSave(const AtomicSaver::StepCallback& step = nullptr) {
    // An edit in the middle: the original ranges are copied by the kernel, the edit is written.
    const size_t middle = kNew.size() / 2;
    writeFile(dir_ / "source.txt", kNew.substr(0, middle) + "#" + kNew.substr(middle + 1));
    auto provider = std::make_shared<LocalFileProvider>(dir_ / "source.txt");
    SavePlanStreamer streamer{
        SpanDocument::replacing(provider, {int64_t(middle), int64_t(middle) + 1}, toBytes(kNew.substr(middle, 1))), 7};
    switch (GetParam().route) {
      case Route::streamedSave: return streamer.save(destination(), step);
      case Route::privateWrite:
        return AtomicSaver::write(destination(), MetadataPolicy::private_, step,
                                  [&](FileHandle& handle) { streamer.stream(handle); });
      case Route::commit: {
        AtomicSaver::StagingFile staging(destination(), step);
        streamer.stream(staging.handle);
        return AtomicSaver::commit(staging.url, destination());
      }
    }
    return {};
  }

  // The destination is whole: its old bytes (or still absent) or exactly the new ones.
  void expectWhole(bool saved) {
    bool exists = std::filesystem::exists(destination());
    std::string content = exists ? readFile(destination()) : "";
    if (saved) {
      EXPECT_EQ(content, kNew);
    } else if (GetParam().destinationExists) {
      EXPECT_EQ(content, kOld);
    } else {
      EXPECT_FALSE(exists) << content;
    }
  }

  std::vector<sys::Call> callsOfASave() {
    reset();
    std::vector<sys::Call> calls;
    {
      sys::ScopedFaultHook hook([&](sys::Call call) {
        calls.push_back(call);
        return 0;
      });
      runSave();
    }
    EXPECT_EQ(readFile(destination()), kNew);
    return calls;
  }

  TempDir dir_;
};

int errorFor(sys::Call call) {
  switch (call) {
    case sys::Call::write:
    case sys::Call::copyRange: return ENOSPC;
    case sys::Call::mkdir: return EDQUOT;
    case sys::Call::rename: return EBUSY;
    default: return EIO;
  }
}

}  // namespace

TEST_P(SaveFaults, AFailureOfAnySystemCallLeavesTheDestinationWhole) {
  const std::vector<sys::Call> calls = callsOfASave();
  ASSERT_GT(calls.size(), 20u);
  int failures = 0;
  for (size_t failing = 0; failing < calls.size(); ++failing) {
    SCOPED_TRACE("failing call " + std::to_string(failing) + ": " + std::string(sys::callName(calls[failing])));
    reset();
    size_t index = 0;
    std::string error;
    AtomicSaver::SaveOutcome outcome;
    {
      sys::ScopedFaultHook hook([&](sys::Call call) { return index++ == failing ? errorFor(call) : 0; });
      error = errorText([&] { outcome = runSave(); });
    }
    // Every failure leaves the old file; the one step after the rename (flushing the folder) cannot
    // fail the save, it only warns.
    const bool lastCall = failing + 1 == calls.size();
    expectWhole(error.empty());
    EXPECT_EQ(outcome.warning.has_value(), lastCall && calls[failing] == sys::Call::fsync);
    EXPECT_TRUE(stagingFolders(dir_.path()).empty());
    if (!error.empty()) ++failures;
    if (calls[failing] == sys::Call::write) {
      EXPECT_EQ(error, "write failed: No space left on device");
    }
    if (calls[failing] == sys::Call::rename) {
      EXPECT_EQ(error, "rename failed: Device or resource busy");
    }
  }
  EXPECT_GT(failures, int(calls.size()) / 2);
}

TEST_P(SaveFaults, KillingTheSaverAtAnyPointLeavesTheDestinationWhole) {
  const size_t callCount = callsOfASave().size();
  auto killedAt = [&](const std::function<void()>& armedSave) {
    pid_t pid = ::fork();
    if (pid == 0) {
      armedSave();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  for (size_t victim = 0; victim <= callCount; ++victim) {
    SCOPED_TRACE("killed before call " + std::to_string(victim));
    reset();
    int status = killedAt([&] {
      size_t index = 0;
      sys::ScopedFaultHook hook([&](sys::Call) {
        if (index++ == victim) ::raise(SIGKILL);
        return 0;
      });
      try {
        runSave();
      } catch (...) {
        ::_exit(1);
      }
    });
    if (victim < callCount) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string content = std::filesystem::exists(destination()) ? readFile(destination()) : "";
    bool saved = content == kNew;
    expectWhole(saved);
    // Whatever the killed save left, the next save in the folder removes.
    AtomicSaver::write(dir_ / "next.txt", MetadataPolicy::private_, nullptr, [](FileHandle&) {});
    EXPECT_TRUE(stagingFolders(dir_.path()).empty());
  }
  for (AtomicSaver::Step at : {AtomicSaver::Step::makePrivate, AtomicSaver::Step::copyMetadata,
                               AtomicSaver::Step::synchronize, AtomicSaver::Step::rename}) {
    SCOPED_TRACE("killed before step " + std::to_string(int(at)));
    reset();
    int status = killedAt([&] {
      try {
        runSave([&](AtomicSaver::Step step) {
          if (step == at) ::raise(SIGKILL);
        });
      } catch (...) {
        ::_exit(1);
      }
    });
    // Routes that never reach the step complete the save.
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    expectWhole(!killed);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, SaveFaults,
                         ::testing::Values(Scenario{"SaveOverExisting", Route::streamedSave, true},
                                           Scenario{"SaveNewFile", Route::streamedSave, false},
                                           Scenario{"PrivateOverExisting", Route::privateWrite, true},
                                           Scenario{"CommitOverExisting", Route::commit, true},
                                           Scenario{"CommitNewFile", Route::commit, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicSaverFullDiskTest, AFullDiskLeavesTheOriginalIntact) {
  TempDir dir;
  std::filesystem::create_directory(dir / "small");
  const auto destination = dir / "small" / "doc.txt";
  writeFile(dir / "source.bin", std::string(1 << 20, 'n'));
  const std::string old(100'000, 'o');

  bool mounted = ::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
  struct Unmount {
    std::filesystem::path path;
    bool active;
    ~Unmount() {
      if (active) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{dir / "small", mounted};
  std::optional<sys::ScopedFaultHook> fullDisk;
  if (!mounted) {
    // No small file system to fill here: the writes fail as a full one would.
    std::cout << "no tmpfs mount (" << std::strerror(errno) << "); failing the writes with ENOSPC instead\n";
  }
  writeFile(destination, old);
  if (!mounted) fullDisk.emplace([](sys::Call call) { return call == sys::Call::write ? ENOSPC : 0; });

  auto provider = std::make_shared<LocalFileProvider>(dir / "source.bin");
  EXPECT_EQ(errorText([&] {
              SavePlanStreamer{SpanDocument::unedited(provider), SavePlanStreamer::defaultChunkSize}.save(destination);
            }),
            "write failed: No space left on device");
  EXPECT_EQ(readFile(destination), old);
  EXPECT_TRUE(stagingFolders(dir / "small").empty());
}

namespace {

// Runs a save of `content` to the path in a child process; `whileWriting` runs in the child once
// part of the content is in the staging file. Returns the child's id.
pid_t saveInChild(const std::filesystem::path& path, const std::string& content,
                  const std::function<void()>& whileWriting) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  try {
    AtomicSaver::write(path, MetadataPolicy::preserve, nullptr, [&](FileHandle& handle) {
      handle.write(toBytes(content.substr(0, content.size() / 2)));
      whileWriting();
      handle.write(toBytes(content.substr(content.size() / 2)));
    });
  } catch (...) {
    ::_exit(1);
  }
  ::_exit(0);
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace

// A save killed half-way leaves its staging folder with a partial copy; the next save in that
// folder removes it, but never the folder of a save that is still running.
TEST(AbandonedStagingTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  TempDir dir;
  writeFile(dir / "doc.txt", kOld);
  int status = waitFor(saveInChild(dir / "doc.txt", kNew, [] { ::raise(SIGKILL); }));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(stagingFolders(dir.path()).size(), 1u);
  EXPECT_EQ(readFile(dir / "doc.txt"), kOld);

  AtomicSaver::write(dir / "other.txt", MetadataPolicy::preserve, nullptr,
                     [](FileHandle& handle) { handle.write(toBytes("other")); });
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
  EXPECT_EQ(readFile(dir / "doc.txt"), kOld);
  EXPECT_EQ(readFile(dir / "other.txt"), "other");
}

TEST(AbandonedStagingTest, ARunningSaveKeepsItsFolder) {
  TempDir dir;
  TestPipe started, release;
  pid_t child = saveInChild(dir / "doc.txt", kNew, [&] {
    ::close(started.write);
    ::close(release.write);
    char byte;
    while (::read(release.read, &byte, 1) < 0 && errno == EINTR) {
    }
  });
  started.closeWrite();
  char byte;
  ASSERT_EQ(::read(started.read, &byte, 1), 0);  // the child has written half and waits
  ASSERT_EQ(stagingFolders(dir.path()).size(), 1u);

  AtomicSaver::write(dir / "other.txt", MetadataPolicy::preserve, nullptr,
                     [](FileHandle& handle) { handle.write(toBytes("other")); });
  EXPECT_EQ(stagingFolders(dir.path()).size(), 1u);

  release.closeWrite();
  int status = waitFor(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(dir / "doc.txt"), kNew);
  EXPECT_TRUE(stagingFolders(dir.path()).empty());
}

// Only the user's own folders of the saver's exact naming are taken, and of those only the saver's
// file: anything else is left where it is.
TEST(AbandonedStagingTest, LeavesWhatIsNotTheUsersOwnLeftover) {
  TempDir dir;
  auto plant = [&](const std::string& name, const std::vector<std::string>& files) {
    std::filesystem::create_directory(dir / name);
    for (const std::string& file : files) writeFile(dir / name / file, "partial");
  };
  const std::string prefix = ".quarn-save-";
  const std::string abandoned = prefix + makeUUIDString();
  const std::string crowded = prefix + makeUUIDString();
  const std::string foreign = prefix + makeUUIDString();
  std::vector<std::string> kept = {prefix + "mine", prefix + makeUUIDString().substr(1), crowded};
  for (const std::string& name : kept) plant(name, {"contents"});
  writeFile(dir / crowded / "notes.txt", "not the saver's");
  plant(abandoned, {"contents"});
  if (runningAsRoot()) {
    plant(foreign, {"contents"});
    ASSERT_EQ(::chown((dir / foreign).c_str(), 65534, 65534), 0);
    kept.push_back(foreign);
  } else {
    std::printf("skipped the foreign owner case: creating a folder of another user needs root rights\n");
  }

  AtomicSaver::write(dir / "doc.txt", MetadataPolicy::preserve, nullptr,
                     [](FileHandle& handle) { handle.write(toBytes("new")); });
  std::vector<std::string> left = stagingFolders(dir.path());
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  // Of a folder that holds more than the saver's file, only that file went.
  EXPECT_FALSE(std::filesystem::exists(dir / crowded / "contents"));
  EXPECT_TRUE(std::filesystem::exists(dir / crowded / "notes.txt"));
  if (runningAsRoot()) {
    EXPECT_TRUE(std::filesystem::exists(dir / foreign / "contents"));
  }
}
