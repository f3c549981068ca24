#include "Shell/ShellRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Encoding/UTF8Decoding.h"
#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"

namespace quarn::ShellRunner {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 65'536;

Clock::time_point after(double seconds) {
  const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : (seconds > 0 ? 1e9 : 0.0);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One output stream, kept up to the limit and read to its end regardless, so a chatty command
// never blocks on a full pipe.
struct Capture {
  Capture(int fd, int64_t limit) : fd(fd), limit(limit) {}
  int fd;
  int64_t limit;
  Bytes data;
  bool truncated = false;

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

// Moves input into the child and output out of it until both output streams reach their end
// (true) or the deadline passes (false).
class Pump {
 public:
  Pump(int input, const Bytes* inputBytes, Capture& output, Capture& error)
      : input_(input), inputBytes_(inputBytes), captures_{&output, &error} {}
  ~Pump() { closeInput(); }

  void closeInput() { closeQuietly(input_); }

  bool runUntil(Clock::time_point deadline) {
    std::vector<uint8_t> buffer(kReadChunk);
    while (captures_[0]->fd >= 0 || captures_[1]->fd >= 0) {
      if (input_ >= 0 && written_ >= inputBytes_->size()) closeInput();
      pollfd fds[3];
      int count = 0;
      int inputSlot = -1;
      for (Capture* capture : captures_)
        if (capture->fd >= 0) fds[count++] = pollfd{capture->fd, POLLIN, 0};
      if (input_ >= 0) {
        inputSlot = count;
        fds[count++] = pollfd{input_, POLLOUT, 0};
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready = ::poll(fds, nfds_t(count), int(std::clamp<int64_t>(left, 0, 60'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) {
        if (Clock::now() >= deadline) return false;
        continue;
      }
      for (int slot = 0; slot < count; ++slot) {
        if (fds[slot].revents == 0) continue;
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
      if (Clock::now() >= deadline && (captures_[0]->fd >= 0 || captures_[1]->fd >= 0)) return false;
    }
    return true;
  }

 private:
  Capture* captureFor(int fd) { return captures_[0]->fd == fd ? captures_[0] : captures_[1]; }

  // A child that stops reading early only makes the write fail; SIGPIPE is blocked meanwhile.
  void feed() {
    const size_t left = inputBytes_->size() - written_;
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
  int outputPipe[2], errorPipe[2], inputPipe[2] = {-1, -1};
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

  std::shared_ptr<ChildProcess> child;
  std::string launchError;
  try {
    ChildProcess::Options spawning;
    spawning.standardInput = inputPipe[0];
    spawning.standardOutput = outputPipe[1];
    spawning.standardError = errorPipe[1];
    spawning.workingDirectory = options.workingDirectory;
    spawning.ownProcessGroup = true;
    child = ChildProcess::spawn(shellPath(), {"-lc", command}, spawning);
  } catch (const ChildProcess::LaunchError& error) {
    launchError = error.what();
  }
  ::close(outputPipe[1]);
  ::close(errorPipe[1]);
  if (inputPipe[0] >= 0) ::close(inputPipe[0]);
  if (!child) {
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    if (inputPipe[1] >= 0) ::close(inputPipe[1]);
    return launchFailure("Failed to launch shell: " + launchError);
  }
  for (int fd : {outputPipe[0], errorPipe[0], inputPipe[1]})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  PipeSignalGuard guard;
  const int64_t limit = std::max<int64_t>(0, options.maxBytes);
  Capture output{outputPipe[0], limit}, error{errorPipe[0], limit};
  Result result;
  result.processGroup = int32_t(child->pid());
  {
    Pump pump(inputPipe[1], options.input ? &*options.input : nullptr, output, error);
    const auto deadline = after(options.timeoutSeconds);
    bool ended = pump.runUntil(deadline) && child->waitForExit(deadline).has_value();
    if (!ended) {
      result.timedOut = true;
      child->signalGroup(SIGTERM);
      pump.closeInput();
      const auto grace = after(options.killGraceSeconds);
      ended = pump.runUntil(grace) && child->waitForExit(grace).has_value();
      if (!ended) {
        child->signalGroup(SIGKILL);
        const auto last = after(options.killGraceSeconds);
        if (pump.runUntil(last)) child->waitForExit(last);
      }
    }
  }
  closeQuietly(output.fd);
  closeQuietly(error.fd);

  result.outputBytes = std::move(output.data);
  result.errorBytes = std::move(error.data);
  result.standardOutput = decodeUTF8Replacing(result.outputBytes);
  result.standardError = decodeUTF8Replacing(result.errorBytes);
  result.truncated = output.truncated || error.truncated;
  if (auto status = child->waitForExit(Clock::now())) {
    if (WIFEXITED(*status))
      result.exitCode = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status))
      result.exitCode = 128 + WTERMSIG(*status);
  }
  return result;
}

void run(const std::string& command, Options options, std::function<void(Result)> completion) {
  GlobalQueue::async([command, options = std::move(options), completion = std::move(completion)]() mutable {
    auto result = std::make_shared<Result>(runSync(command, options));
    MainQueue::async([result, completion = std::move(completion)] {
      if (completion) completion(std::move(*result));
    });
  });
}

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
