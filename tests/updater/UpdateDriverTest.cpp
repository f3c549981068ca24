/*
 * Checks the driver of the updater from the command line to the exit status. Parsing and refusals
 * run against the real helper or Options::parse, and waiting is tried on real processes. The order
 * of the steps is tested without touching an app: RecordedRun supplies operations that write down
 * each call and then succeed or throw as the case asks. Comparing the whole list of calls fixes
 * the order of steps and reports, and also which steps are left out after a failure.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UpdateDriver.h"
#include "UpdateFixtures.h"

namespace quarn::updater::test {
namespace {

using UpdateReplacement::Failure;
using UpdateReplacement::Outcome;

// Turns an exception into its text; an empty string means that the body returned normally.
std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// Arguments are judged from left to right, and the check for required options comes after them. So
// an empty value for --dmg is reported as missing although --wait-pid is absent as well.
TEST(UpdateDriverTest, TheCommandLineIsRefusedWithOneReportAndStatus1) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string required = "--dmg, --target, and --wait-pid are required.";
  // A process ID must be a positive number with nothing around it: 0, a trailing letter, a leading
  // space and a lone sign are refused. 2147483648 is one more than a 32-bit signed integer can
  // hold.
  std::vector<Case> cases = {
      {{}, required},
      {{"--target", "/a.app", "--wait-pid", "5"}, required},
      {{"--dmg", "/p", "--wait-pid", "5"}, required},
      {{"--dmg", "/p", "--target", "/a.app", "--launch"}, required},
      {{"--target", "/a.app", "--dmg"}, "Missing value for --dmg."},
      {{"--dmg", "", "--target", "/a.app"}, "Missing value for --dmg."},
      {{"--target"}, "Missing value for --target."},
      {{"--wait-pid", ""}, "Missing value for --wait-pid."},
      {{"--wait-pid", "0"}, "Invalid process ID: 0."},
      {{"--wait-pid", "-5"}, "Invalid process ID: -5."},
      {{"--wait-pid", "12x"}, "Invalid process ID: 12x."},
      {{"--wait-pid", "+"}, "Invalid process ID: +."},
      {{"--wait-pid", " 7"}, "Invalid process ID:  7."},
      {{"--wait-pid", "2147483648"}, "Invalid process ID: 2147483648."},
      {{"-v"}, "Unknown argument: -v."},
      {{"--DMG", "/p"}, "Unknown argument: --DMG."},
      // The first failing argument decides.
      {{"--bogus", "--dmg"}, "Unknown argument: --bogus."},
      {{"--wait-pid", "x", "--dmg"}, "Invalid process ID: x."},
  };
  TempFolder temporary;
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.message);
    HelperRun run = runHelper(testCase.arguments, temporary.path());
    EXPECT_EQ(run.status, 1);
    // Compares the entire output, so a second report or a usage text would fail the case.
    EXPECT_EQ(run.output, "QuarnUpdater: " + testCase.message + "\n");
  }
}

TEST(UpdateDriverTest, OptionsComeInAnyOrderAndTheLastRepeatWins) {
  using UpdateDriver::Options;
  // The plus sign is accepted before digits, and --target is given twice to show that the later
  // path replaces the earlier one.
  Options options = Options::parse(
      {"--launch", "--wait-pid", "+42", "--target", "/first.app", "--dmg", "/p", "--target", "/second.app"});
  EXPECT_EQ(options.waitPID, 42);
  EXPECT_EQ(options.targetAppURL, "/second.app");
  EXPECT_EQ(options.dmgURL, "/p");
  EXPECT_TRUE(options.launch);
  // The largest 32-bit signed value is still accepted, one below the refused number in the table
  // above.
  EXPECT_EQ(Options::parse({"--dmg", "/p", "--target", "/a.app", "--wait-pid", "2147483647"}).waitPID, 2147483647);

  // A value is the next argument, whatever it looks like; relative paths start at the current folder.
  options = Options::parse({"--dmg", "update.tar.gz", "--target", "--launch", "--wait-pid", "7"});
  // Here "--launch" was consumed as the value of --target, so the flag stays off and the word
  // becomes a relative path.
  EXPECT_FALSE(options.launch);
  EXPECT_EQ(options.targetAppURL, fs::current_path() / "--launch");
  EXPECT_EQ(options.dmgURL, fs::current_path() / "update.tar.gz");
}

TEST(UpdateDriverTest, WaitingEndsWhenTheProcessIsGoneOrFailsWithTheTimeOut) {
  using UpdateDriver::waitUntilExited;
  // kill() takes 0 and negative numbers as process groups rather than single processes, and a
  // process that waits for its own end would wait until the time-out. These are refused at once,
  // despite the limit of 300.
  for (int32_t pid : {0, -3, int32_t(::getpid())}) {
    EXPECT_EQ(failureOf([&] { waitUntilExited(pid, 300); }), "Invalid wait process ID.");
  }
  // A zombie still answers kill(pid, 0), so the child is reaped before it is waited for.
  EXPECT_EQ(failureOf([&] { waitUntilExited(exitedProcessID(), 300); }), "");
  // The parent outlives this check, so the wait can end in no other way than the time-out; 0.01
  // keeps that short.
  pid_t parent = ::getppid();
  EXPECT_EQ(failureOf([&] { waitUntilExited(parent, 0.01); }),
            "Timed out waiting for process " + std::to_string(parent) + " to exit.");
}

TEST(UpdateDriverTest, AProcessOfAnotherUserCountsAsRunning) {
  // Changing to another user needs root rights, so an ordinary run skips the test instead of
  // failing it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root rights to become another user";
  pid_t child = ::fork();
  // The child leaves through _exit on each path. Returning would let a second copy of the test
  // program carry on with the remaining tests.
  if (child == 0) {
    // Groups are dropped first and the user last: once the user ID is no longer root, the process
    // may not change its groups any more.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(3);
    }
    // The refusal (EPERM) for our own parent, which runs as root, must not end the wait.
    std::string failure = failureOf([] { UpdateDriver::waitUntilExited(::getppid(), 0.01); });
    ::_exit(failure.starts_with("Timed out waiting for process ") ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Status 3 means that the child could not change its user, and 4 that the wait ended in some
  // other way than the time-out. The raw status is printed to tell them apart.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Operations that record every call and do what the case asks.
struct RecordedRun {
  std::vector<std::string> calls;
  // The defaults succeed and do nothing, so a case replaces just the step that it wants to fail.
  std::function<void()> wait = [] {};
  std::function<void()> attach = [] {};
  std::function<Outcome()> replace = [] { return Outcome{}; };
  std::function<void()> recoverLaunch = [] {};
  std::optional<std::string> detachWarning;

  // The operations refer to this object, so the calls they record can be read from it once run has
  // returned.
  int run(const std::vector<std::string>& arguments) {
    UpdateDriver::Operations operations;
    operations.wait = [&](int32_t pid) {
      // Recorded before the case's own function runs, so a step that throws still appears in the
      // list.
      calls.push_back("wait " + std::to_string(pid));
      wait();
    };
    operations.attach = [&](const fs::path& package) {
      calls.push_back("attach " + package.string());
      attach();
      // A fixed mount point, which is why the expected source in the table is /mount/Quarn.app.
      return fs::path("/mount");
    };
    operations.detach = [&](const fs::path& mountPoint) {
      calls.push_back("detach " + mountPoint.string());
      return detachWarning;
    };
    operations.replace = [&](const fs::path& source, const fs::path& target, bool launch) {
      // The launch flag is recorded as a trailing word, so its absence shows up in the comparison
      // too.
      calls.push_back("replace " + source.string() + " " + target.string() + (launch ? " launch" : ""));
      return replace();
    };
    operations.recoverLaunch = [&](const fs::path& app) {
      calls.push_back("reopen " + app.string());
      recoverLaunch();
    };
    operations.report = [&](const std::string& message) { calls.push_back("report " + message); };
    return UpdateDriver::run(arguments, operations);
  }
};

TEST(UpdateDriverTest, TheDriverOrdersItsStepsReportsAndStatuses) {
  const std::vector<std::string> withLaunch = {"--dmg",      "/p.tar.gz", "--target", "/apps/Quarn.app",
                                               "--wait-pid", "42",        "--launch"};
  // Leaves out the last element, so --launch has to stay at the end of the list above.
  const std::vector<std::string> withoutLaunch(withLaunch.begin(), withLaunch.end() - 1);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(RecordedRun&)> arrange;
    int status;
    std::vector<std::string> calls;
  };
  // The inner function copies the message and the flag, because the parameters are gone by the
  // time the driver calls it.
  auto fail = [](std::string message, bool preserved = true) { return [=] { throw Failure(message, preserved); }; };
  // Status 0 means installed, even with a warning; 1 means not installed; 2 means installed but
  // not started. After a failed wait nothing is reopened, although --launch was given, since the
  // app may still be running.
  std::vector<Case> cases = {
      {"installed",
       withLaunch,
       [](auto&) {},
       0,
       {"wait 42", "attach /p.tar.gz", "replace /mount/Quarn.app /apps/Quarn.app launch", "detach /mount"}},
      {"installed, the mount point stayed",
       withoutLaunch,
       [](auto& r) { r.detachWarning = "kept"; },
       0,
       {"wait 42", "attach /p.tar.gz", "replace /mount/Quarn.app /apps/Quarn.app", "detach /mount", "report kept"}},
      {"the wait failed",
       withLaunch,
       [&](auto& r) { r.wait = fail("Timed out."); },
       1,
       {"wait 42", "report Timed out."}},
      {"mounting failed, reopened",
       withLaunch,
       [&](auto& r) { r.attach = fail("No mount."); },
       1,
       {"wait 42", "attach /p.tar.gz", "report No mount.", "reopen /apps/Quarn.app"}},
      {"mounting failed, reopening too",
       withLaunch,
       [&](auto& r) {
         // Two failures in a row: the second is reported after the first and does not change the
         // status.
         r.attach = fail("No mount.");
         r.recoverLaunch = fail("Invalid app.");
       },
       1,
       {"wait 42", "attach /p.tar.gz", "report No mount.", "reopen /apps/Quarn.app",
        "report Could not reopen the original app: Invalid app."}},
      {"mounting failed without --launch",
       withoutLaunch,
       [&](auto& r) { r.attach = fail("No mount."); },
       1,
       {"wait 42", "attach /p.tar.gz", "report No mount."}},
      {"replacement failed",
       withLaunch,
       [&](auto& r) {
         // The return type is written out because a body that only throws would be deduced as
         // void, which does not fit a function returning Outcome. The path given to Failure
         // appears in the report as retained files. With true as the second argument the app is
         // reopened; the next case passes false and expects no reopening.
         r.replace = []() -> Outcome { throw Failure("Refused.", true, fs::path("/apps/.Quarn.update-X")); };
         r.detachWarning = "kept";
       },
       1,
       {"wait 42", "attach /p.tar.gz", "replace /mount/Quarn.app /apps/Quarn.app launch", "detach /mount",
        "report kept", "report Refused. Retained update files: /apps/.Quarn.update-X", "reopen /apps/Quarn.app"}},
      {"replacement failed and the previous app is elsewhere",
       withLaunch,
       [&](auto& r) { r.replace = []() -> Outcome { throw Failure("Rollback failed.", false); }; },
       1,
       {"wait 42", "attach /p.tar.gz", "replace /mount/Quarn.app /apps/Quarn.app launch", "detach /mount",
        "report Rollback failed."}},
      {"installed, relaunch failed",
       withLaunch,
       [](auto& r) {
         // Once the update is installed, its report comes before the detach. After a failed
         // replacement it is the other way round: detach and its warning come first, then the
         // failure.
         r.replace = [] {
           return Outcome{"Could not start Quarn: Exec format error", std::nullopt, "/apps/.Q/Quarn.app"};
         };
         r.detachWarning = "kept";
       },
       2,
       {"wait 42", "attach /p.tar.gz", "replace /mount/Quarn.app /apps/Quarn.app launch",
        "report Update installed and validated, but relaunch failed: Could not start Quarn: Exec format error. Open "
        "Quarn manually. Previous app retained at /apps/.Q/Quarn.app.",
        "detach /mount", "report kept"}},
      {"installed, cleanup failed",
       withoutLaunch,
       [](auto& r) { r.replace = [] {
                       // The second value is the cleanup error. It is reported along with the path
                       // of the kept app, but the update counts as done and the status stays 0.
                       return Outcome{std::nullopt, "Busy", "/apps/.Q/Quarn.app"};
                     }; },
       0,
       {"wait 42", "attach /p.tar.gz", "replace /mount/Quarn.app /apps/Quarn.app",
        "report Update installed; backup cleanup needs attention: Busy. Previous app retained at /apps/.Q/Quarn.app.",
        "detach /mount"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RecordedRun run;
    testCase.arrange(run);
    EXPECT_EQ(run.run(testCase.arguments), testCase.status);
    // Compares the calls as one ordered list, so an extra, missing or swapped step fails the case.
    EXPECT_EQ(run.calls, testCase.calls);
  }
}

}  // namespace
}  // namespace quarn::updater::test
