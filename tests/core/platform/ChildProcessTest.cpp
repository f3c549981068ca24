#include "platform/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "Remote/SignalGuard.h"
#include "platform/Dispatch.h"
#include "support/AgentPeer.h"
#include "support/Gate.h"

using namespace quarn;
using namespace quarn::test;

TEST(ChildProcessTest, ChildrenStartWithDefaultSignalsAndAnEmptyMask) {
  SignalGuard::ignoreSIGPIPE();
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  TestPipe out;
  auto child = ChildProcess::spawn("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, -1, out.write);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  out.closeWrite();
  std::string status = drain(out.read);
  unsigned long long blockedMask = 0, ignoredMask = 0;
  ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blockedMask, &ignoredMask), 2) << status;
  EXPECT_EQ(blockedMask, 0u);
  // Every ordinary signal is back at its default (glibc keeps its two internal ones to itself).
  EXPECT_EQ(ignoredMask & ((1ull << 31) - 1), 0u) << status;
  EXPECT_EQ(child->waitForExit(), 0);
  EXPECT_EQ(child->exitStatus(), 0);
}

TEST(ChildProcessTest, EveryChildIsReaped) {
  auto quick = ChildProcess::spawn("/bin/sh", {"-c", "exit 3"});
  EXPECT_EQ(WEXITSTATUS(quick->waitForExit()), 3);
  EXPECT_EQ(quick->exitStatus(), 3);
  EXPECT_FALSE(quick->isRunning());
  EXPECT_EQ(::kill(quick->pid(), 0), -1);  // no zombie left behind

  auto slow = ChildProcess::spawn("/bin/sleep", {"600"});
  EXPECT_TRUE(slow->isRunning());
  slow->terminate();
  int status = slow->waitForExit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(slow->exitStatus(), std::nullopt);
  slow->terminate();  // harmless once reaped
}

// Every worker of the global pool waits (as fetches of a host's pages may, each for a run that
// holds its session), and more tasks queue behind them: a child started then still ends, is
// reaped, and its waiter hears of it.
TEST(ChildProcessTest, AChildIsReapedWhileEveryPoolWorkerWaits) {
  Gate gate;
  // More than the pool ever starts: the last ones wait in its queue.
  constexpr int kWaiting = 600;
  std::atomic<int> passed{0};
  for (int i = 0; i < kWaiting; ++i) {
    GlobalQueue::async([&] {
      gate.pass();
      ++passed;
    });
  }
  gate.waitUntilEntered();
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "exit 7"});
  const std::optional<int> status = child->waitForExit(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  gate.open();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 7);
  EXPECT_EQ(::kill(child->pid(), 0), -1);  // no zombie left behind
  // The waiting tasks are let go before the test ends: they use its gate.
  ASSERT_TRUE(eventually([&] { return passed == kWaiting; }, std::chrono::seconds(120)));
}

TEST(ChildProcessTest, MissingExecutableFailsWithTheSystemsText) {
  try {
    ChildProcess::spawn("/nonexistent/program", {});
    FAIL();
  } catch (const ChildProcess::LaunchError& error) {
    EXPECT_STREQ(error.what(), "No such file or directory");
    EXPECT_EQ(error.error, ENOENT);
  }
}
