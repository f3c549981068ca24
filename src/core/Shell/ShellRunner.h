#pragma once
// Runs one command line through the user's shell with hard bounds on time and output, so a typed
// command can neither flood memory nor hang the editor. The shell is $SHELL, else the user's login
// shell from the password database, else /bin/sh; it gets "-lc" and the command as one argument,
// leads a process group of its own, and at the time-out the whole group gets SIGTERM, then SIGKILL
// two seconds later, so nothing the command started keeps running or holds the output open.
// Output keeps its raw bytes besides the text repaired for display. Nothing outlives what it was
// run for: a command is hung up (its group gets SIGHUP, then SIGKILL when anything of it is still
// there after the grace) when its owner, a window, closes, and every command when the program quits.
// The shell runs below a guard (Shell/CommandGuard.h), which does the same when the program ends
// without quitting (a crash, SIGKILL), and whose hang-up and kill reach every process the command
// started, also one that left the shell's group or session.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/ByteRange.h"

namespace quarn {

namespace ShellRunner {

inline constexpr int64_t kOutputLimit = 5'242'880;
inline constexpr double kTimeoutSeconds = 300;
inline constexpr double kKillGraceSeconds = 2;

struct Result {
  // Decoded as UTF-8 with invalid sequences replaced; on a launch failure standardError holds the
  // failure message.
  std::string standardOutput;
  std::string standardError;
  // The shell's exit status (128 + the signal when a signal ended it); -1 when it did not start, was
  // still running when the run gave up, or killed its guard, which alone could have told it.
  int32_t exitCode = -1;
  // Either stream printed more than the limit; what is kept is its first `limit` bytes.
  bool truncated = false;
  bool timedOut = false;
  // The bytes exactly as printed (within the limit).
  Bytes outputBytes;
  Bytes errorBytes;
  // The shell's process id, which is also its group's; 0 when it did not start.
  int32_t processGroup = 0;
  // Hung up before it ended: its owner closed or the program quits.
  bool hungUp = false;
};

// What a command holds of its owner, without keeping the owner alive.
struct OwnedRuns;

// The commands run for one keeper (a window). Its hang-up, or its end, hangs up every one of them
// still running; one started afterwards is hung up at once.
class Owner {
 public:
  Owner();
  ~Owner();
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  void hangUp();
  std::shared_ptr<OwnedRuns> runs() const { return runs_; }

 private:
  std::shared_ptr<OwnedRuns> runs_;
};

struct Options {
  std::optional<std::filesystem::path> workingDirectory;
  // Given (even empty), a pipe feeds the bytes to the command's standard input; nothing leaves the
  // program's own standard input.
  std::optional<Bytes> input;
  int64_t maxBytes = kOutputLimit;
  double timeoutSeconds = kTimeoutSeconds;
  // Between SIGTERM (or SIGHUP) and SIGKILL, and how long the run then still waits.
  double killGraceSeconds = kKillGraceSeconds;
  // Whose hang-up stops the command; without one only stopAll() does.
  std::shared_ptr<OwnedRuns> owner;
};

// The program that runs commands.
std::string shellPath();

// Blocks until the command (and whatever holds its output open) has ended or been stopped. Never
// on the main thread.
Result runSync(const std::string& command, const Options& options);

// runSync on the global pool; the completion runs on the main queue. Returns at once.
void run(const std::string& command, Options options, std::function<void(Result)> completion);

// Commands run below the program at `program` in its guard mode; the application names its own
// file. Until then, or when the guard cannot start, a command runs unguarded (its group only).
void guardCommandsWith(std::filesystem::path program);

// At quit: hangs up every command still running and returns once all have ended, each within its
// grace and the wait after its SIGKILL. A command asked for afterwards does not start.
void stopAll();

// "exit N", the first line of standard error, "(output truncated)", "(timed out)", joined by " · ".
std::string statusLine(const Result& result);

}  // namespace ShellRunner

}  // namespace quarn
