#pragma once
// The shell of one command run as the run sees it: started behind the command guard (the program
// in its guard mode, Shell/CommandGuard.h), which ends the whole command however the program ends;
// or, only when no guard can start, directly as the leader of a group of its own.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class CommandProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Launch {
    std::string shell;
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingDirectory;
    // The shell's standard descriptors; -1 leaves the program's.
    int input = -1;
    int output = -1;
    int error = -1;
    // How long the guard lets the command end after its hang-up when the program is gone.
    double graceSeconds = 2;
  };

  // The program that guards commands: the running program's own file in the application. Without
  // one, or when it cannot start, commands run unguarded.
  static void useGuard(std::filesystem::path program);

  // Throws ChildProcess::LaunchError when the shell cannot start.
  static std::unique_ptr<CommandProcess> start(const Launch& launch);

  virtual ~CommandProcess() = default;

  // Whether the guard watches this command.
  virtual bool guarded() const = 0;
  // The shell's process id, which is also its group's.
  virtual pid_t group() const = 0;
  // The signal to the shell's group and, guarded, to every other process the command started.
  virtual void signal(int signal) = 0;
  // SIGKILL to all of the command, again until nothing of it is left.
  virtual void kill() = 0;
  // Whether the shell has ended by the deadline. Guarded, the guard says so; once the guard is gone
  // before it could (the command killed it), the shell belongs to whoever adopts orphans, and only
  // the end of its group can be seen, as an unguarded run waits for it.
  virtual bool exitsBy(Clock::time_point deadline) = 0;
  // The shell's wait status once it has ended; nothing before, or when nobody was left to tell it.
  virtual std::optional<int> exitStatus() const = 0;
  // Whether all of the command (unguarded: its group) has ended by the deadline.
  virtual bool endsBy(Clock::time_point deadline) = 0;
};

}  // namespace quarn
