#pragma once
// A child process started with posix_spawn. The program ignores SIGPIPE, and ignored signals and
// the signal mask are inherited across exec, so every child gets every signal back at its
// default and an empty mask. A reaper on the global pool waits for every child, so none is left
// a zombie, and a terminate() can never hit a recycled process id.
#include <sys/types.h>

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
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool isRunning() const;
  // Sends SIGTERM while the child has not been reaped.
  void terminate();
  // Blocks until the child has ended; returns its wait status.
  int waitForExit();
  // The exit status when the child exited normally, nothing while it runs or after a signal.
  std::optional<int> exitStatus() const;

 private:
  struct State;
  ChildProcess(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}
  pid_t pid_;
  std::shared_ptr<State> state_;
};

}  // namespace quarn
