#pragma once
// A child process started with posix_spawn. The program ignores SIGPIPE, and ignored signals and
// the signal mask are inherited across exec, so every child gets every signal back at its
// default and an empty mask. A reaper thread of its own waits for every child, so none is left a
// zombie, a terminate() can never hit a recycled process id, and a wait for a child never depends
// on a free worker of the global pool.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/QuarnError.h"

namespace quarn {

class ChildProcess {
 public:
  class LaunchError : public QuarnError {
   public:
    LaunchError(const std::string& description, int error) : QuarnError(description), error(error) {}
    int error;
  };

  // Starts the executable (argv[0] is its path) with the given descriptors as its standard
  // input, output and error; -1 inherits the parent's. Throws LaunchError with the system's text.
  static std::shared_ptr<ChildProcess> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                             int standardInput = -1, int standardOutput = -1, int standardError = -1);

  struct Options {
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    // The child's current folder; nothing keeps the parent's. A folder that cannot be entered
    // fails the launch.
    std::optional<std::filesystem::path> workingDirectory;
    // The child leads a process group of its own (its id is the child's), so signalGroup reaches
    // whatever it starts.
    bool ownProcessGroup = false;
    // The child leads a session of its own (and so a process group): no terminal's hang-up or
    // signal to the parent's group reaches it.
    bool newSession = false;
    // Handed to the child as its descriptors 3, 4, … in this order.
    std::vector<int> passedDescriptors;
  };
  static std::shared_ptr<ChildProcess> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                                             const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool isRunning() const;
  // Sends SIGTERM while the child has not been reaped.
  void terminate();
  // Sends the signal to the child's process group (spawned with ownProcessGroup). The group's id
  // stays reserved while any member lives, even after the child itself was reaped.
  void signalGroup(int signal);
  // Blocks until the child has ended; returns its wait status.
  int waitForExit();
  // The same until the deadline; nothing when the child is still running then.
  std::optional<int> waitForExit(std::chrono::steady_clock::time_point deadline);
  // The exit status when the child exited normally, nothing while it runs or after a signal.
  std::optional<int> exitStatus() const;

 private:
  struct State;
  ChildProcess(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}
  static void startReaper(pid_t pid, const std::shared_ptr<State>& state);
  pid_t pid_;
  std::shared_ptr<State> state_;
};

}  // namespace quarn
