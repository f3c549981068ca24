/*
 * Starts a child with posix_spawn and passes its end to whoever asks through one shared State. The
 * reaper and the ChildProcess object each hold that State, so the object may be dropped while the
 * child still runs. The reaper collects the status, sets the flag and wakes the waiters under the
 * State's mutex; the queries and terminate() take the same mutex, so they find the child either
 * unreaped or with its status in place.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/SystemError.h"

extern char** environ;

namespace quarn {

// `status` is the raw wait status and means something only once `reaped` is true.
struct ChildProcess::State {
  std::mutex mutex;
  std::condition_variable exited;
  bool reaped = false;
  int status = 0;
};

void ChildProcess::startReaper(pid_t pid, const std::shared_ptr<State>& state) {
  const auto reap = [pid, state] {
    // Wait without reaping first, so that terminate() (which holds the mutex) never signals an id
    // that has already been handed to another process.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // The mutex is held from before waitpid() until the flag is set: waitpid() frees the id, and a
    // terminate() in between would still see `reaped` false.
    std::lock_guard lock(state->mutex);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->status = status;
    state->reaped = true;
    state->exited.notify_all();
  };
  // A thread of its own, never a worker of the global pool: those who wait for the child may be
  // such workers, every one of them.
  try {
    std::thread(reap).detach();
  } catch (const std::system_error&) {
    // No thread to be had now: the pool's workers are the last resort.
    GlobalQueue::async(reap);
  }
}

std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::string& executable,
                                                  const std::vector<std::string>& arguments, int standardInput,
                                                  int standardOutput, int standardError) {
  Options options;
  options.standardInput = standardInput;
  options.standardOutput = standardOutput;
  options.standardError = standardError;
  return spawn(executable, arguments, options);
}

std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::string& executable,
                                                  const std::vector<std::string>& arguments, const Options& options) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (options.standardInput >= 0) posix_spawn_file_actions_adddup2(&actions, options.standardInput, STDIN_FILENO);
  if (options.standardOutput >= 0) posix_spawn_file_actions_adddup2(&actions, options.standardOutput, STDOUT_FILENO);
  if (options.standardError >= 0) posix_spawn_file_actions_adddup2(&actions, options.standardError, STDERR_FILENO);
  // A descriptor that already has the number it is passed at would keep its close-on-exec flag
  // through dup2: such a one goes through a copy numbered above them all.
  std::vector<int> copies;
  const int firstPassed = STDERR_FILENO + 1;
  const int pastPassed = firstPassed + int(options.passedDescriptors.size());
  for (size_t index = 0; index < options.passedDescriptors.size(); ++index) {
    int source = options.passedDescriptors[index];
    // The copy also keeps a source from being overwritten before its turn: with descriptors 5 and
    // 3 passed as 3 and 4, the first dup2 would replace 3 before the second reads it. Here 3 is
    // first copied to 5 or above.
    if (source >= firstPassed && source < pastPassed) {
      source = ::fcntl(source, F_DUPFD_CLOEXEC, pastPassed);
      if (source >= 0) copies.push_back(source);
    }
    posix_spawn_file_actions_adddup2(&actions, source, firstPassed + int(index));
  }
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // A session leader already leads its own group and may not call setpgid(), so the two flags are
  // never combined.
  if (options.newSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Zero makes the group's id the child's own id, which signalGroup() counts on.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  // The pointers borrow the caller's strings for the length of the call; posix_spawn() takes them
  // as non-const but does not change them.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int error = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The copies served only the launch, so they are closed before its result is looked at,
  // whichever way it went.
  for (int copy : copies) ::close(copy);
  if (error != 0) throw LaunchError(systemErrorText(error), error);

  auto state = std::make_shared<State>();
  startReaper(pid, state);
  return std::shared_ptr<ChildProcess>(new ChildProcess(pid, std::move(state)));
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::isRunning() const {
  std::lock_guard lock(state_->mutex);
  return !state_->reaped;
}

void ChildProcess::terminate() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) ::kill(pid_, SIGTERM);
}

void ChildProcess::signalGroup(int signal) {
  std::lock_guard lock(state_->mutex);
  ::kill(-pid_, signal);
}

// The condition is tested before any sleep, so a child already reaped gives its status even when
// the deadline has passed.
std::optional<int> ChildProcess::waitForExit(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  if (!state_->exited.wait_until(lock, deadline, [&] { return state_->reaped; })) return std::nullopt;
  return state_->status;
}

int ChildProcess::waitForExit() {
  std::unique_lock lock(state_->mutex);
  state_->exited.wait(lock, [&] { return state_->reaped; });
  return state_->status;
}

// Decodes the raw status: a child that ended with exit(3) has the wait status 768 and gives 3,
// while one ended by SIGTERM gives nothing.
std::optional<int> ChildProcess::exitStatus() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped || !WIFEXITED(state_->status)) return std::nullopt;
  return WEXITSTATUS(state_->status);
}

}  // namespace quarn
