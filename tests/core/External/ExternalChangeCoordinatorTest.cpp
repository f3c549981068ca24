/*
 * Changes real files with shell commands and checks what reaches onExternalChange and whether the
 * provider has entered safe mode. A report is posted first and delivered later, so the tests
 * either pump MainQueue until it arrives or keep it in a HoldingScheduler and release it by hand.
 * Holding it opens the gap in which a watch can be stopped, moved to another file or outlived.
 */
#include "External/ExternalChangeCoordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "support/WatchSupport.h"

using namespace quarn;
using namespace quarn::test;
using namespace std::chrono_literals;
using Change = FileWatcher::Change;

namespace {

constexpr double kPoll = 0.05;

// The provider's state is copied inside the callback. Read after the wait, it could not show
// whether safe mode came before the report or after it.
struct Seen {
  Change change;
  bool safeModeAtCallback;
  bool originalBytesUnavailableAtCallback;
};

class ExternalChangeCoordinatorTest : public ::testing::Test {
 protected:
  ExternalChangeCoordinatorTest() {
    writeFile(dir / "a.log", "alpha\n");
    writeFile(dir / "b.log", "beta\n");
    providerA = std::make_shared<LocalFileProvider>(dir / "a.log");
    providerB = std::make_shared<LocalFileProvider>(dir / "b.log");
  }

  void run(const std::string& command) {
    ASSERT_EQ(runShell("cd '" + dir.path().string() + "' && " + command), 0) << command;
  }
  // The callback holds the provider by shared pointer and keeps it alive. A test in which the
  // provider must die first has to set a callback of its own.
  void record(ExternalChangeCoordinator& coordinator, const std::shared_ptr<LocalFileProvider>& provider) {
    coordinator.onExternalChange = [this, provider](Change change) {
      seen.push_back({change, provider->isSafeMode(), provider->originalBytesUnavailable()});
    };
  }

  // Declared first and so destroyed last: the folder outlives the providers opened on files in it.
  TempDir dir;
  std::shared_ptr<LocalFileProvider> providerA, providerB;
  std::vector<Seen> seen;
};

TEST_F(ExternalChangeCoordinatorTest, EntersSafeModeBeforeReportingAnInPlaceChangeOnly) {
  struct Case {
    const char* command;
    Change change;
    bool safeMode;
  };
  const Case cases[] = {
      {"printf 'more\\n' >> a.log", Change::inPlace, true},
      {"printf 'new\\n' > a.tmp && mv a.tmp a.log", Change::replaced, false},
      {"rm a.log", Change::deleted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case needs a fresh file and a fresh provider, since the command before it may have
    // removed a.log or put the old provider into safe mode.
    writeFile(dir / "a.log", "alpha\n");
    auto provider = std::make_shared<LocalFileProvider>(dir / "a.log");
    seen.clear();
    ExternalChangeCoordinator coordinator;
    record(coordinator, provider);
    coordinator.watch(dir / "a.log", provider, kPoll);
    ASSERT_TRUE(coordinator.isWatching());
    run(c.command);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !seen.empty(); }, 10s));
    EXPECT_EQ(seen[0].change, c.change);
    EXPECT_EQ(seen[0].safeModeAtCallback, c.safeMode);
    if (c.safeMode) {
      // Entering safe mode checked the file: the window already knows the bytes are gone.
      EXPECT_TRUE(seen[0].originalBytesUnavailableAtCallback);
    }
  }
}

TEST_F(ExternalChangeCoordinatorTest, ReportsOfAWatchGivenUpAreDropped) {
  enum class Then { nothing, stop, watchAnotherFile };
  for (Then then : {Then::nothing, Then::stop, Then::watchAnotherFile}) {
    SCOPED_TRACE(int(then));
    writeFile(dir / "a.log", "alpha\n");
    providerA = std::make_shared<LocalFileProvider>(dir / "a.log");
    seen.clear();
    auto scheduler = std::make_shared<HoldingScheduler>();
    ExternalChangeCoordinator coordinator(scheduler);
    record(coordinator, providerA);
    coordinator.watch(dir / "a.log", providerA, kPoll);
    run("printf 'more\\n' >> a.log");
    // The watcher has posted its report; the window has not seen it yet.
    ASSERT_TRUE(scheduler->waitUntilHolding());
    if (then == Then::stop) coordinator.stop();
    if (then == Then::watchAnotherFile) {
      // The callback is replaced before the new watch starts, so what is recorded from here on
      // describes providerB.
      record(coordinator, providerB);
      coordinator.watch(dir / "b.log", providerB, kPoll);
    }
    scheduler->release();
    // Only the undisturbed watch delivers: one report, and safe mode on. After a stop or a new
    // watch, the released report must do neither, so providerA stays as it was.
    bool delivered = then == Then::nothing;
    EXPECT_EQ(seen.size(), delivered ? 1u : 0u);
    EXPECT_EQ(providerA->isSafeMode(), delivered);
    if (then == Then::watchAnotherFile) {
      // Only the second file reaches the window from now on.
      run("printf 'more\\n' >> a.log && printf 'more\\n' >> b.log");
      ASSERT_TRUE(scheduler->waitUntilHolding());
      scheduler->release();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].change, Change::inPlace);
      EXPECT_TRUE(providerB->isSafeMode());
      EXPECT_FALSE(providerA->isSafeMode());
    }
  }
}

TEST_F(ExternalChangeCoordinatorTest, StopForgetsTheCallbackButNotSafeMode) {
  ExternalChangeCoordinator coordinator;
  record(coordinator, providerA);
  coordinator.watch(dir / "a.log", providerA, kPoll);
  coordinator.stop();
  EXPECT_FALSE(coordinator.isWatching());
  EXPECT_FALSE(coordinator.onExternalChange);
  // This second watch starts without a callback, because stop emptied it. Safe mode is then the
  // only sign that the change arrived, which is why the wait looks at the provider.
  coordinator.watch(dir / "a.log", providerA, kPoll);
  run("printf 'more\\n' >> a.log");
  ASSERT_TRUE(MainQueue::runUntil([&] { return providerA->isSafeMode(); }, 10s));
  EXPECT_TRUE(seen.empty());
}

TEST_F(ExternalChangeCoordinatorTest, MissingFileIsNotWatched) {
  ExternalChangeCoordinator coordinator;
  record(coordinator, providerA);
  coordinator.watch(dir / "missing.log", providerA, kPoll);
  EXPECT_FALSE(coordinator.isWatching());
  run("printf 'now here\\n' > missing.log");
  MainQueue::drain();
  EXPECT_TRUE(seen.empty());
}

TEST_F(ExternalChangeCoordinatorTest, OutlivedProviderOrCoordinatorIsSkipped) {
  auto scheduler = std::make_shared<HoldingScheduler>();
  auto provider = std::make_shared<LocalFileProvider>(dir / "a.log");
  std::vector<Change> changes;
  {
    ExternalChangeCoordinator coordinator(scheduler);
    // Unlike the callback set by record, this one does not hold the provider, so the reset below
    // gives up the test's only reference to it.
    coordinator.onExternalChange = [&](Change change) { changes.push_back(change); };
    coordinator.watch(dir / "a.log", provider, kPoll);
    run("printf 'more\\n' >> a.log");
    ASSERT_TRUE(scheduler->waitUntilHolding());
    // The document's storage is gone: the report still reaches the window, without safe mode.
    provider.reset();
    scheduler->release();
    EXPECT_EQ(changes, std::vector{Change::inPlace});

    // This second report is still held when the coordinator goes out of scope. The scheduler and
    // the list of changes are declared outside the block, so they are there for the release that
    // follows.
    run("rm a.log");
    ASSERT_TRUE(scheduler->waitUntilHolding());
  }
  // The window closed before the report arrived.
  scheduler->release();
  EXPECT_EQ(changes, std::vector{Change::inPlace});
}

}  // namespace
