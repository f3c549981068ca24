/*
 * Runs one shell command at a time per calling thread, feeds its input, captures both output
 * streams up to a limit and turns the outcome into a Result. A run first enters a process-wide
 * registry and, if it has one, its owner, so that quitting or a closing owner can ask it to hang
 * up through a shared stop flag. It then starts the shell with pipes, moves bytes until both
 * streams end, and waits for the shell's exit under the same deadline. A hang-up or timeout leads
 * to a signal, a grace period, and then a kill.
 */
#include "Shell/ShellRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Encoding/UTF8Decoding.h"
#include "Shell/CommandProcess.h"
#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"

namespace quarn::ShellRunner {

namespace {

using Clock = std::chrono::steady_clock;

// Both the size of the read buffer and the most that one write to the child's input takes.
constexpr size_t kReadChunk = 65'536;

// NaN and negative values give a deadline of now, positive infinity the cap. The cap of 1e9
// seconds is 1e18 nanoseconds, which still fits a signed 64-bit count, so the sum with now cannot
// overflow.
Clock::time_point after(double seconds) {
  const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : (seconds > 0 ? 1e9 : 0.0);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

// The -1 makes a second close harmless and is also how the pump knows that a stream is finished.
void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A run's hang-up request: a flag, and an event counter its pump waits on beside the pipes.
class Stop {
 public:
  Stop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Stop() { closeQuietly(wake_); }
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  // The flag is set before the counter is written, so a pump woken by the counter finds it.
  // Nothing reads the counter back: it stays readable, and a request made before the poll starts
  // is not lost.
  void request() {
    requested_ = true;
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }
  bool requested() const { return requested_; }
  int descriptor() const { return wake_; }

 private:
  std::atomic<bool> requested_ = false;
  int wake_;
};

// Every run going on in the process, for stopAll().
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Stop>> running;
  // Never goes back to false: once set, every later registration is refused.
  bool stopped = false;
};

Registry& registry() {
  // Never destroyed: a run on the pool may still end while the program's statics go.
  static Registry* shared = new Registry;
  return *shared;
}

// One output stream, kept up to the limit and read to its end regardless, so a chatty command
// never blocks on a full pipe.
struct Capture {
  Capture(int fd, int64_t limit) : fd(fd), limit(limit) {}
  int fd;
  int64_t limit;
  Bytes data;
  bool truncated = false;

  // With a limit of 10 and 8 bytes held, a chunk of 5 keeps 2 and marks the stream truncated.
  // Filling the limit exactly does not mark it; the next byte does.
  void take(const uint8_t* bytes, size_t count) {
    const int64_t remaining = limit - int64_t(data.size());
    if (remaining >= 1) {
      const size_t kept = std::min(count, size_t(remaining));
      data.insert(data.end(), bytes, bytes + kept);
      if (kept < count) truncated = true;
    } else if (count > 0) {
      truncated = true;
    }
  }
};

enum class Waited { ended, deadline, hungUp };

// Moves input into the child and output out of it until both output streams reach their end, the
// deadline passes or, while it is watched, a hang-up is asked for.
class Pump {
 public:
  // The pump owns the input descriptor, but only points to the captures and the input bytes, which
  // must outlive it. The bytes may be null only when the input is -1.
  Pump(int input, const Bytes* inputBytes, Capture& output, Capture& error)
      : input_(input), inputBytes_(inputBytes), captures_{&output, &error} {}
  ~Pump() { closeInput(); }

  void closeInput() { closeQuietly(input_); }

  Waited runUntil(Clock::time_point deadline, const Stop* stop = nullptr) {
    std::vector<uint8_t> buffer(kReadChunk);
    while (captures_[0]->fd >= 0 || captures_[1]->fd >= 0) {
      if (stop && stop->requested()) return Waited::hungUp;
      // Closing is what gives the child its end of input. Empty input is closed here on the first
      // turn, without any write.
      if (input_ >= 0 && written_ >= inputBytes_->size()) closeInput();
      // Room for the two outputs, the input and the stop counter; closed streams take no slot, so
      // the slots are numbered anew on each turn.
      pollfd fds[4];
      int count = 0;
      int inputSlot = -1;
      for (Capture* capture : captures_)
        if (capture->fd >= 0) fds[count++] = pollfd{capture->fd, POLLIN, 0};
      if (input_ >= 0) {
        inputSlot = count;
        fds[count++] = pollfd{input_, POLLOUT, 0};
      }
      const int stopSlot = stop && stop->descriptor() >= 0 ? count : -1;
      if (stopSlot >= 0) fds[count++] = pollfd{stop->descriptor(), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The lower clamp matters: a negative timeout would make poll wait without end. Longer waits
      // are cut into steps of at most a minute, and a timeout before the deadline just goes round
      // again.
      const int ready = ::poll(fds, nfds_t(count), int(std::clamp<int64_t>(left, 0, 60'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Waited::deadline;
      if (ready == 0) {
        if (Clock::now() >= deadline) return Waited::deadline;
        continue;
      }
      for (int slot = 0; slot < count; ++slot) {
        // The stop counter only ends the poll; the flag is checked at the top of the next turn.
        // Any other event, a hang-up of the pipe included, goes on to the read or write, which
        // tells data from the end.
        if (fds[slot].revents == 0 || slot == stopSlot) continue;
        if (slot == inputSlot) {
          feed();
          continue;
        }
        Capture* capture = captureFor(fds[slot].fd);
        const ssize_t got = ::read(capture->fd, buffer.data(), buffer.size());
        if (got > 0) {
          capture->take(buffer.data(), size_t(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          closeQuietly(capture->fd);
        }
      }
      // A command that prints without pause still meets its deadline.
      if (Clock::now() >= deadline && (captures_[0]->fd >= 0 || captures_[1]->fd >= 0)) return Waited::deadline;
    }
    return Waited::ended;
  }

 private:
  Capture* captureFor(int fd) { return captures_[0]->fd == fd ? captures_[0] : captures_[1]; }

  // A child that stops reading early only makes the write fail; SIGPIPE is blocked meanwhile.
  void feed() {
    const size_t left = inputBytes_->size() - written_;
    // The pipe does not block, so a write may take only part of the bytes; written_ keeps the
    // place for the next turn.
    const ssize_t put = ::write(input_, inputBytes_->data() + written_, std::min(left, kReadChunk));
    if (put > 0) {
      written_ += size_t(put);
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
      closeInput();
    }
  }

  int input_;
  const Bytes* inputBytes_;
  size_t written_ = 0;
  Capture* captures_[2];
};

// The shell's end, looked at in short steps so that a hang-up asked for meanwhile is seen.
Waited waitForExit(CommandProcess& command, Clock::time_point deadline, const Stop* stop = nullptr) {
  for (;;) {
    if (stop && stop->requested()) return Waited::hungUp;
    // The step never passes the deadline, and a deadline already gone still gets one look at the
    // shell.
    const auto step = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
    if (command.exitsBy(step)) return Waited::ended;
    if (Clock::now() >= deadline) return Waited::deadline;
  }
}

// Enters the run in the registry and with its owner; leaves both when it ends.
class Registration {
 public:
  Registration(std::shared_ptr<Stop> stop, const std::shared_ptr<OwnedRuns>& owner);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  // The program quits: no command starts any more.
  bool refused() const { return refused_; }

 private:
  std::shared_ptr<Stop> stop_;
  bool refused_ = false;
};

// Blocks SIGPIPE on this thread for the run and swallows one raised by a write into a closed pipe.
class PipeSignalGuard {
 public:
  PipeSignalGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~PipeSignalGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    // A pending SIGPIPE must be taken before the old mask returns, or it would be delivered the
    // moment it is unblocked. The zero timeout ends the loop at once when none is pending.
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

Result launchFailure(const std::string& message) {
  Result result;
  result.standardError = message;
  result.errorBytes.assign(message.begin(), message.end());
  return result;
}

}  // namespace

struct OwnedRuns {
  std::mutex mutex;
  bool hungUp = false;
  // Weak, so the owner does not keep ended runs' stops alive; a run leaves this list by expiring.
  std::vector<std::weak_ptr<Stop>> stops;

  void hangUp() {
    std::vector<std::shared_ptr<Stop>> live;
    {
      std::lock_guard lock(mutex);
      hungUp = true;
      for (const auto& weak : stops)
        if (auto stop = weak.lock()) live.push_back(std::move(stop));
      stops.clear();
    }
    // Requested after the lock is released, on strong references that keep each stop alive even if
    // its run ends meanwhile.
    for (const auto& stop : live) stop->request();
  }
};

Owner::Owner() : runs_(std::make_shared<OwnedRuns>()) {}

// Asks the owner's runs to hang up but does not wait for them; the shared state outlives the owner
// as long as a run still holds it.
Owner::~Owner() { hangUp(); }

void Owner::hangUp() { runs_->hangUp(); }

namespace {

Registration::Registration(std::shared_ptr<Stop> stop, const std::shared_ptr<OwnedRuns>& owner)
    : stop_(std::move(stop)) {
  {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    // The check and the entry share one lock, so a run is either refused or seen by stopAll(),
    // never missed between the two.
    refused_ = shared.stopped;
    if (refused_) return;
    shared.running.push_back(stop_);
  }
  if (!owner) return;
  std::lock_guard lock(owner->mutex);
  // A run that comes after its owner's hang-up finds its own stop already requested, and runSync
  // returns before starting anything.
  if (owner->hungUp) {
    stop_->request();
    return;
  }
  std::erase_if(owner->stops, [](const std::weak_ptr<Stop>& weak) { return weak.expired(); });
  owner->stops.push_back(stop_);
}

Registration::~Registration() {
  if (refused_) return;
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  std::erase(shared.running, stop_);
  shared.changed.notify_all();
}

}  // namespace

// Blocks until every registered run has left. The wait releases the mutex, which the runs need to
// leave; calling this from within a run would wait for itself.
void stopAll() {
  Registry& shared = registry();
  std::unique_lock lock(shared.mutex);
  shared.stopped = true;
  for (const auto& stop : shared.running) stop->request();
  shared.changed.wait(lock, [&] { return shared.running.empty(); });
}

// An unset or empty SHELL falls through to the user's entry in the password database, and an empty
// shell there to /bin/sh.
std::string shellPath() {
  if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
  std::vector<char> buffer(16'384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

Result runSync(const std::string& command, const Options& options) {
  auto stop = std::make_shared<Stop>();
  // Declared before the child, so destroyed after it: stopAll() returns only once the command
  // object of each run is gone and its guard, if any, was told the end.
  const Registration registration(stop, options.owner);
  if (registration.refused()) return launchFailure("The command was not run: the program is quitting.");
  // Its window closed before it could start.
  if (stop->requested()) {
    Result notStarted;
    notStarted.hungUp = true;
    return notStarted;
  }

  int outputPipe[2], errorPipe[2], inputPipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of other children started at the same time; a stray copy
  // of a write end would hold back the end of the output.
  if (::pipe2(outputPipe, O_CLOEXEC) != 0) return launchFailure("Failed to launch shell: could not make a pipe.");
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    ::close(outputPipe[0]);
    ::close(outputPipe[1]);
    return launchFailure("Failed to launch shell: could not make a pipe.");
  }
  if (options.input && ::pipe2(inputPipe, O_CLOEXEC) != 0) {
    for (int fd : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]}) ::close(fd);
    return launchFailure("Could not configure command input pipe.");
  }

  std::unique_ptr<CommandProcess> child;
  std::string launchError;
  try {
    CommandProcess::Launch launch;
    launch.shell = shellPath();
    launch.arguments = {"-lc", command};
    launch.workingDirectory = options.workingDirectory;
    launch.input = inputPipe[0];
    launch.output = outputPipe[1];
    launch.error = errorPipe[1];
    launch.graceSeconds = options.killGraceSeconds;
    child = CommandProcess::start(launch);
  } catch (const ChildProcess::LaunchError& error) {
    launchError = error.what();
  }
  ::close(outputPipe[1]);
  ::close(errorPipe[1]);
  // The program's copies of the child's ends must go: while it held a write end, the output would
  // never reach its end, and with the read end of the input it would not notice a child that
  // stopped reading.
  if (inputPipe[0] >= 0) ::close(inputPipe[0]);
  if (!child) {
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    if (inputPipe[1] >= 0) ::close(inputPipe[1]);
    return launchFailure("Failed to launch shell: " + launchError);
  }
  // Only the program's ends change; the child's stay blocking. A blocking write of input could
  // stall while the child itself waits for its output to be read.
  for (int fd : {outputPipe[0], errorPipe[0], inputPipe[1]})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  PipeSignalGuard pipeSignals;
  // A negative limit counts as 0: nothing is kept, and any output marks the result truncated.
  const int64_t limit = std::max<int64_t>(0, options.maxBytes);
  Capture output{outputPipe[0], limit}, error{errorPipe[0], limit};
  Result result;
  result.processGroup = int32_t(child->group());
  {
    Pump pump(inputPipe[1], options.input ? &*options.input : nullptr, output, error);
    const auto deadline = after(options.timeoutSeconds);
    Waited waited = pump.runUntil(deadline, stop.get());
    // The end of both streams does not mean the shell ended, as a command may close or redirect
    // them, so its exit is awaited under the same deadline.
    if (waited == Waited::ended) waited = waitForExit(*child, deadline, stop.get());
    bool ended = waited == Waited::ended;
    if (waited == Waited::hungUp) {
      // As a closing terminal does: the group has the grace to end, all of it.
      result.hungUp = true;
      child->signal(SIGHUP);
      pump.closeInput();
      const auto grace = after(options.killGraceSeconds);
      // No stop is passed here, since its flag stays set and would end the wait at once. All three
      // waits share one grace, and the last one also covers processes that outlived the shell.
      ended = pump.runUntil(grace) == Waited::ended && waitForExit(*child, grace) == Waited::ended &&
              child->endsBy(grace);
    } else if (waited == Waited::deadline) {
      result.timedOut = true;
      child->signal(SIGTERM);
      pump.closeInput();
      const auto grace = after(options.killGraceSeconds);
      ended = pump.runUntil(grace) == Waited::ended && waitForExit(*child, grace) == Waited::ended;
    }
    // Reached when the signal's grace ran out. The kill gets a grace of its own, so with a grace
    // of 2 seconds a timed-out run returns about 4 seconds after its deadline at the latest.
    if (!ended) {
      child->kill();
      const auto last = after(options.killGraceSeconds);
      if (pump.runUntil(last) == Waited::ended) waitForExit(*child, last);
    }
  }
  // Still open only if something held the pipes past the last grace; what was captured until then
  // is kept.
  closeQuietly(output.fd);
  closeQuietly(error.fd);

  result.outputBytes = std::move(output.data);
  result.errorBytes = std::move(error.data);
  result.standardOutput = decodeUTF8Replacing(result.outputBytes);
  result.standardError = decodeUTF8Replacing(result.errorBytes);
  result.truncated = output.truncated || error.truncated;
  // One last look without waiting, for a shell that ended after the waits gave up.
  child->exitsBy(Clock::now());
  // A wait status of 256 gives exit code 1, and a death by SIGKILL (9) gives 137. Without a status
  // the code keeps the Result's default.
  if (auto status = child->exitStatus()) {
    if (WIFEXITED(*status))
      result.exitCode = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status))
      result.exitCode = 128 + WTERMSIG(*status);
  }
  return result;
}

void guardCommandsWith(std::filesystem::path program) { CommandProcess::useGuard(std::move(program)); }

// Runs the command on the global queue and hands the result to the completion on the main queue;
// an empty completion is skipped.
void run(const std::string& command, Options options, std::function<void(Result)> completion) {
  GlobalQueue::async([command, options = std::move(options), completion = std::move(completion)]() mutable {
    auto result = std::make_shared<Result>(runSync(command, options));
    MainQueue::async([result, completion = std::move(completion)] {
      if (completion) completion(std::move(*result));
    });
  });
}

// Exit code 2, a timeout and the error text "\n no such file\nmore" give "exit 2 · no such file ·
// (timed out)": the text is trimmed first, so leading blank lines do not hide its first line.
std::string statusLine(const Result& result) {
  std::string line = "exit " + std::to_string(result.exitCode);
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::string_view error = result.standardError;
  while (!error.empty() && isSpace(error.front())) error.remove_prefix(1);
  while (!error.empty() && isSpace(error.back())) error.remove_suffix(1);
  if (!error.empty()) line += " · " + std::string(error.substr(0, error.find('\n')));
  if (result.truncated) line += " · (output truncated)";
  if (result.timedOut) line += " · (timed out)";
  return line;
}

}  // namespace quarn::ShellRunner
