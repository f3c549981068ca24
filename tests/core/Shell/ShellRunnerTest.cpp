#include "Shell/ShellRunner.h"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/Processes.h"
#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"
#include "TestProgramPaths.h"

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(std::string_view text) { return toBytes(text); }

ShellRunner::Options withInput(std::string_view text, int64_t limit = ShellRunner::kOutputLimit) {
  ShellRunner::Options options;
  options.input = bytesOf(text);
  options.maxBytes = limit;
  return options;
}

ShellRunner::Options inFolder(const fs::path& folder) {
  ShellRunner::Options options;
  options.workingDirectory = folder;
  return options;
}

ShellRunner::Options withTimeOut(double seconds) {
  ShellRunner::Options options = withInput("");
  options.timeoutSeconds = seconds;
  options.killGraceSeconds = seconds;
  return options;
}

bool eventually(const std::function<bool()>& condition) {
  return test::eventually(condition, std::chrono::seconds(10));
}

// Processes a command starts outside its own group and session, each noting its id in `pids`:
// a grandchild (its parent, a subshell, ends at once), and a child that forks again.
std::string leavingGrandchild(const fs::path& pids) {
  return "(setsid sh -c 'echo $$ >>\"$0\"; exec sleep 302' '" + pids.string() + "' &); ";
}
std::string leavingChildThatForks(const fs::path& pids) {
  return "setsid sh -c 'sleep 303 & echo $! >>\"$0\"; echo $$ >>\"$0\"; wait' '" + pids.string() + "' & ";
}

// The ids noted in the file, one a line.
std::vector<int32_t> notedProcesses(const fs::path& pids) {
  std::vector<int32_t> noted;
  std::istringstream lines(fs::exists(pids) ? readFile(pids) : "");
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) noted.push_back(std::stoi(line));
  return noted;
}

bool noneLiving(const std::vector<int32_t>& processes) {
  return std::none_of(processes.begin(), processes.end(), [](int32_t pid) { return isLiving(pid); });
}

class ShellRunnerTest : public ::testing::Test {
 protected:
  // The application guards its commands with its own program; the tests with the one built.
  void SetUp() override {
    environment.set("SHELL", "/bin/sh");
    ShellRunner::guardCommandsWith(QUARN_BINARY);
  }
  ScopedEnvironment environment;
};

TEST_F(ShellRunnerTest, RunsCommandsWithInputWorkingFolderAndStatus) {
  TempDir folder;
  struct Case {
    std::string command;
    ShellRunner::Options options;
    std::string output;
    std::string error;
    int32_t exitCode;
  };
  const std::vector<Case> cases = {
      {"sort", withInput("c\nb\na\n"), "a\nb\nc\n", "", 0},
      {"echo boom >&2; exit 1", withInput("x"), "", "boom\n", 1},
      // Empty input still gives the command a standard input that ends at once.
      {"cat; echo end", withInput(""), "end\n", "", 0},
      {"pwd", inFolder(folder.path()), fs::canonical(folder.path()).string() + "\n", "", 0},
      // A command that stops reading early neither blocks the run nor raises SIGPIPE here.
      {"head -c 5", withInput(std::string(8 << 20, 'a')), "aaaaa", "", 0},
      {"kill -9 $$", withInput(""), "", "", 137},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = ShellRunner::runSync(c.command, c.options);
    EXPECT_EQ(result.standardOutput, c.output);
    EXPECT_EQ(result.standardError, c.error);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_FALSE(result.truncated);
    EXPECT_FALSE(result.timedOut);
  }
}

TEST_F(ShellRunnerTest, KeepsRawBytesBesideTheRepairedText) {
  const auto result = ShellRunner::runSync("printf 'caf\\351\\n'", withInput(""));
  EXPECT_EQ(result.outputBytes, (Bytes{'c', 'a', 'f', 0xE9, '\n'}));
  EXPECT_EQ(result.standardOutput, "caf\xEF\xBF\xBD\n");
}

TEST_F(ShellRunnerTest, OutputBeyondTheLimitIsDroppedAndFlaggedPerStream) {
  struct Case {
    std::string command;
    int64_t limit;
    size_t keptOutput;
    size_t keptError;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"head -c 1000 /dev/zero", 1000, 1000, 0, false},
      {"head -c 1001 /dev/zero", 1000, 1000, 0, true},
      {"head -c 1000 /dev/zero; head -c 1000 /dev/zero >&2", 1000, 1000, 1000, false},
      {"head -c 1 /dev/zero >&2", 0, 0, 0, true},
      {"true", 0, 0, 0, false},
      {"head -c 6000000 /dev/zero | tr '\\0' a", ShellRunner::kOutputLimit, size_t(ShellRunner::kOutputLimit), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = ShellRunner::runSync(c.command, withInput("", c.limit));
    EXPECT_EQ(result.outputBytes.size(), c.keptOutput);
    EXPECT_EQ(result.errorBytes.size(), c.keptError);
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_EQ(result.exitCode, 0);
  }
}

TEST_F(ShellRunnerTest, TimeOutStopsTheWholeProcessGroup) {
  struct Case {
    std::string command;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"sleep 30; echo never", "the shell waits for its command"},
      {"sleep 30 & sleep 31 & wait", "background children"},
      {"trap '' TERM; sleep 30", "SIGTERM ignored, so SIGKILL ends it"},
      {"(sleep 30 &); echo left", "the shell ended, a child still holds the output open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto result = ShellRunner::runSync(c.command, withTimeOut(0.3));
    EXPECT_TRUE(result.timedOut);
    EXPECT_NE(result.processGroup, 0);
    // A killed process may take a moment to go; one left running would outlive this wait by far.
    EXPECT_TRUE(eventually([&] { return livingMembers(result.processGroup) == 0; }));
    EXPECT_TRUE(ShellRunner::statusLine(result).ends_with(" · (timed out)")) << ShellRunner::statusLine(result);
  }
}

TEST_F(ShellRunnerTest, AnOwnersHangUpEndsAllOfItsCommands) {
  struct Case {
    std::string command;
    std::string why;
    size_t leaving = 0;
  };
  TempDir folder;
  const fs::path pids = folder.path() / "pids";
  const std::vector<Case> cases = {
      {"sleep 30", "SIGHUP ends it"},
      {"trap '' HUP; sleep 30", "SIGHUP ignored, so SIGKILL ends it after the grace"},
      {"(trap '' HUP; exec sleep 30 >/dev/null 2>&1) & wait", "the shell ends, a child that closed the output stays"},
      {leavingGrandchild(pids) + leavingChildThatForks(pids) + "sleep 30", "processes that left the group", 3},
      {"trap '' HUP; " + leavingGrandchild(pids) + leavingChildThatForks(pids) + "sleep 30",
       "processes that left the group and ignore SIGHUP", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(pids);
    const fs::path started = folder.path() / "started";
    fs::remove(started);
    auto owner = std::make_unique<ShellRunner::Owner>();
    ShellRunner::Options options = withTimeOut(300);
    options.killGraceSeconds = 0.3;
    options.owner = owner->runs();
    std::optional<ShellRunner::Result> result;
    std::thread run([&] { result = ShellRunner::runSync(": > '" + started.string() + "'; " + c.command, options); });
    EXPECT_TRUE(eventually([&] { return fs::exists(started) && notedProcesses(pids).size() == c.leaving; }));
    const std::vector<int32_t> leaving = notedProcesses(pids);
    // The window that ran it goes.
    owner.reset();
    run.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->hungUp);
    EXPECT_FALSE(result->timedOut);
    EXPECT_TRUE(eventually([&] { return livingMembers(result->processGroup) == 0; }));
    EXPECT_TRUE(eventually([&] { return noneLiving(leaving); }));
    for (int32_t pid : leaving)
      if (isLiving(pid)) ::kill(pid, SIGKILL);
  }

  // A command asked for after its owner was hung up does not start.
  ShellRunner::Owner closed;
  closed.hangUp();
  ShellRunner::Options options = withInput("");
  options.owner = closed.runs();
  const auto result = ShellRunner::runSync("echo never", options);
  EXPECT_TRUE(result.hungUp);
  EXPECT_EQ(result.processGroup, 0);
  EXPECT_EQ(result.standardOutput, "");
}

TEST_F(ShellRunnerTest, CommandsEndWithTheProgramHoweverItEnds) {
  struct Case {
    std::string command;
    std::string why;
    size_t leaving = 0;
  };
  TempDir folder;
  const fs::path pids = folder.path() / "pids";
  const std::vector<Case> cases = {
      {"sleep 300 & sleep 300; wait", "SIGHUP ends the shell and its children"},
      {"trap '' HUP; sleep 300 & sleep 300; wait", "SIGHUP ignored, so SIGKILL ends them after the grace"},
      {leavingGrandchild(pids) + leavingChildThatForks(pids) + "sleep 300 & sleep 300; wait",
       "processes that left the group and its session", 3},
      {"trap '' HUP; " + leavingGrandchild(pids) + leavingChildThatForks(pids) + "sleep 300 & sleep 300; wait",
       "processes that left the group and ignore SIGHUP", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(pids);
    const fs::path group = folder.path() / "group";
    fs::remove(group);
    const std::string command =
        "echo $$ > '" + group.string() + ".part' && mv '" + group.string() + ".part' '" + group.string() + "'; " + c.command;
    // The program that ran it: a child of the test, killed the way a crash ends a process.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      ShellRunner::Options options = withTimeOut(300);
      options.killGraceSeconds = 0.3;
      ShellRunner::runSync(command, options);
      ::_exit(0);
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(group); }));
    const int32_t shell = std::stoi(readFile(group));
    // The shell and both sleeps run, and so does whatever left them.
    EXPECT_TRUE(eventually([&] { return livingMembers(shell) >= 3 && notedProcesses(pids).size() == c.leaving; }));
    const std::vector<int32_t> leaving = notedProcesses(pids);
    ::kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(test::eventually([&] { return livingMembers(shell) == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(test::eventually([&] { return noneLiving(leaving); }, std::chrono::seconds(5)));
    if (livingMembers(shell) > 0) ::kill(-shell, SIGKILL);
    for (int32_t pid : leaving)
      if (isLiving(pid)) ::kill(pid, SIGKILL);
  }
}

// The guard stands between the program and the shell; a guard that cannot start leaves the command
// to run all the same, as the shell's own child.
TEST_F(ShellRunnerTest, CommandsRunBelowTheGuardOrWithoutItWhenItCannotStart) {
  struct Case {
    std::string guard;
    bool guarded;
  };
  const std::vector<Case> cases = {{QUARN_BINARY, true}, {"/nonexistent/quarn", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guard);
    ShellRunner::guardCommandsWith(c.guard);
    const auto result = ShellRunner::runSync("echo $PPID; echo said >&2; exit 3", withInput(""));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardError, "said\n");
    ASSERT_FALSE(result.standardOutput.empty());
    EXPECT_EQ(std::stoi(result.standardOutput) == ::getpid(), !c.guarded) << result.standardOutput;
  }
}

// A command that kills its own guard leaves nobody to say how its shell ended: the run still ends
// with the shell's group, as an unguarded one does, and a hang-up (its window closes, the program
// quits) ends what is left without waiting out the grace or the time-out.
TEST_F(ShellRunnerTest, ARunWhoseGuardIsKilledEndsWithTheShellsGroup) {
  TempDir folder;
  const fs::path killed = folder.path() / "killed";
  // Never the test itself, should the command run unguarded. The mark is made once the guard is
  // gone, its socket closed with it.
  const std::string killGuard = "[ $PPID -ne " + std::to_string(::getpid()) +
                                " ] && kill -9 $PPID && while kill -0 $PPID 2>/dev/null; do sleep 0.01; done && : > '" +
                                killed.string() + "'; ";
  struct Case {
    std::string command;
    bool hangUp;
    std::string output;
    std::string why;
  };
  const std::vector<Case> cases = {
      {killGuard + "echo after", false, "after\n", "the shell ends by itself"},
      {killGuard + "sleep 300 & sleep 301; wait", true, "", "hung up while the group runs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(killed);
    auto owner = std::make_unique<ShellRunner::Owner>();
    ShellRunner::Options options = withInput("");
    // Far longer than the waits below: a run that waits out the grace never passes.
    options.killGraceSeconds = 15;
    options.owner = owner->runs();
    std::optional<ShellRunner::Result> result;
    std::atomic<bool> done = false;
    std::thread run([&] {
      result = ShellRunner::runSync(c.command, options);
      done = true;
    });
    EXPECT_TRUE(eventually([&] { return fs::exists(killed); }));
    if (c.hangUp) owner->hangUp();
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    // Frees a run still waiting.
    owner.reset();
    run.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, c.output);
    EXPECT_EQ(result->hungUp, c.hangUp);
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(result->exitCode, -1);
    EXPECT_TRUE(eventually([&] { return livingMembers(result->processGroup) == 0; }));
    if (livingMembers(result->processGroup) > 0) ::kill(-result->processGroup, SIGKILL);
  }
}

TEST_F(ShellRunnerTest, ShellComesFromTheEnvironmentThenThePasswordDatabase) {
  environment.set("SHELL", "/nonexistent/shell");
  const auto failed = ShellRunner::runSync("echo hi", withInput(""));
  EXPECT_EQ(failed.exitCode, -1);
  EXPECT_TRUE(failed.standardError.starts_with("Failed to launch shell: ")) << failed.standardError;
  EXPECT_EQ(ShellRunner::statusLine(failed), "exit -1 · " + failed.standardError);

  environment.set("SHELL", std::nullopt);
  const passwd* user = ::getpwuid(::getuid());
  const std::string expected = user && user->pw_shell && *user->pw_shell ? user->pw_shell : "/bin/sh";
  EXPECT_EQ(ShellRunner::shellPath(), expected);
  environment.set("SHELL", "");
  EXPECT_EQ(ShellRunner::shellPath(), expected);
}

TEST_F(ShellRunnerTest, StatusLineSummarisesTheResult) {
  ShellRunner::Result result;
  result.exitCode = 2;
  result.standardError = "\n\nfirst\nsecond";
  EXPECT_EQ(ShellRunner::statusLine(result), "exit 2 · first");
  result.standardError = " \n";
  result.truncated = true;
  EXPECT_EQ(ShellRunner::statusLine(result), "exit 2 · (output truncated)");
}

TEST_F(ShellRunnerTest, RunDeliversOnTheMainQueue) {
  MainQueue::adoptCurrentThread();
  std::optional<ShellRunner::Result> delivered;
  bool onMain = false;
  ShellRunner::run("tr a-z A-Z", withInput("abc"), [&](ShellRunner::Result result) {
    onMain = MainQueue::isMainThread();
    delivered = std::move(result);
  });
  ASSERT_TRUE(MainQueue::runUntil([&] { return delivered.has_value(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(delivered->standardOutput, "ABC");
}

}  // namespace
