#include "Shell/CommandProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Shell/CommandGuard.h"
#include "platform/ChildProcess.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

namespace quarn {

namespace {

using Clock = CommandProcess::Clock;

struct GuardProgram {
  std::mutex mutex;
  std::optional<std::filesystem::path> program;
};

GuardProgram& guardProgram() {
  // Never destroyed: a run on the pool may still start while the program's statics go.
  static GuardProgram* shared = new GuardProgram;
  return *shared;
}

int milliseconds(Clock::duration duration) {
  return int(std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count(), 0, 60'000));
}

// Whether the process (named by its /proc folder) is in the group and has not ended, from its stat
// file ("pid (name) state ppid pgrp …": the name may hold anything, the fields after its last
// parenthesis never do).
bool livesInGroup(const char* pid, pid_t group) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = 0;
  const char* nameEnd = std::strrchr(text, ')');
  char state = 0;
  long parent = 0, processGroup = 0;
  if (!nameEnd || std::sscanf(nameEnd + 1, " %c %ld %ld", &state, &parent, &processGroup) != 3) return false;
  return processGroup == group && state != 'Z' && state != 'X';
}

// Whether a process of the group has not ended, from every process's stat file.
bool anyLivingIn(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  bool living = false;
  for (const dirent* entry; !living && (entry = ::readdir(proc));)
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') living = livesInGroup(entry->d_name, group);
  ::closedir(proc);
  return living;
}

// The end of a command's process group, polled: a signal 0 to the group answers at once, but a
// group may hold only processes that ended and wait to be reaped (whoever adopted them, the
// system's first process for the shell of a run whose guard was killed, may reap late or never),
// which only a look at every process tells, taken at most every 200 ms.
class GroupEnd {
 public:
  explicit GroupEnd(pid_t group) : group_(group) {}

  // Whether every process of the group has ended, up to the deadline.
  bool by(Clock::time_point deadline) {
    for (;;) {
      if (::kill(-group_, 0) != 0 && errno == ESRCH) return true;
      if (const auto now = Clock::now(); now >= nextLook_) {
        nextLook_ = now + std::chrono::milliseconds(200);
        if (!anyLivingIn(group_)) return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t group_;
  Clock::time_point nextLook_{};
};

class DirectCommand final : public CommandProcess {
 public:
  explicit DirectCommand(std::shared_ptr<ChildProcess> shell) : shell_(std::move(shell)) {}

  bool guarded() const override { return false; }
  pid_t group() const override { return shell_->pid(); }
  void signal(int signal) override { shell_->signalGroup(signal); }
  void kill() override { shell_->signalGroup(SIGKILL); }
  bool exitsBy(Clock::time_point deadline) override {
    if (!status_) status_ = shell_->waitForExit(deadline);
    return status_.has_value();
  }
  std::optional<int> exitStatus() const override { return status_; }
  bool endsBy(Clock::time_point deadline) override { return groupEnd_.by(deadline); }

 private:
  std::shared_ptr<ChildProcess> shell_;
  GroupEnd groupEnd_{shell_->pid()};
  std::optional<int> status_;
};

// One end of the socket to a guard, read a line at a time.
class GuardLine {
 public:
  explicit GuardLine(int socket) : socket_(socket) {}
  ~GuardLine() { ::close(socket_); }
  GuardLine(const GuardLine&) = delete;
  GuardLine& operator=(const GuardLine&) = delete;

  bool connected() const { return connected_; }

  // Whether the word reached the guard's socket: a guard that is gone (the command may kill it) hears
  // nothing, though what it said before may still wait to be read.
  bool say(std::string_view word) {
    if (!connected_) return false;
    const std::string line = std::string(word) + "\n";
    return sendAll(socket_, line.data(), line.size()) == 0;
  }

  // The guard's next line, waiting up to the deadline (none: as long as it takes); nothing once
  // the deadline passed or the guard is gone.
  std::optional<std::string> next(std::optional<Clock::time_point> deadline) {
    for (;;) {
      if (const size_t newline = inbox_.find('\n'); newline != std::string::npos) {
        std::string line = inbox_.substr(0, newline);
        inbox_.erase(0, newline + 1);
        return line;
      }
      if (!connected_) return std::nullopt;
      pollfd ready{socket_, POLLIN, 0};
      const int waited = ::poll(&ready, 1, deadline ? milliseconds(*deadline - Clock::now()) : -1);
      if (waited < 0 && errno == EINTR) continue;
      if (waited == 0 && deadline && Clock::now() >= *deadline) return std::nullopt;
      if (waited <= 0) continue;
      char buffer[256];
      const ssize_t got = ::read(socket_, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        connected_ = false;
        continue;
      }
      inbox_.append(buffer, size_t(got));
    }
  }

 private:
  int socket_;
  bool connected_ = true;
  std::string inbox_;
};

// A word of the guard and the number after it ("exited 256").
std::optional<int> numberAfter(std::string_view line, std::string_view word) {
  if (!line.starts_with(word) || line.size() <= word.size() + 1 || line[word.size()] != ' ') return std::nullopt;
  const std::string_view digits = line.substr(word.size() + 1);
  int value = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ptr != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

class GuardedCommand final : public CommandProcess {
 public:
  GuardedCommand(std::shared_ptr<ChildProcess> guard, std::unique_ptr<GuardLine> line, pid_t shell)
      : guard_(std::move(guard)), line_(std::move(line)), shell_(shell) {}
  // The run is over; a kill asked for is still finished by the guard.
  ~GuardedCommand() override { line_->say("end"); }

  bool guarded() const override { return true; }
  pid_t group() const override { return shell_; }

  // Without its guard the command is reached as an unguarded one is: through the shell's group.
  void signal(int signal) override {
    const char* word = signal == SIGHUP ? "hup" : signal == SIGTERM ? "term" : nullptr;
    if (!word || !line_->say(word)) ::kill(-shell_, signal);
  }

  void kill() override {
    if (!line_->say("kill")) ::kill(-shell_, SIGKILL);
  }

  bool exitsBy(Clock::time_point deadline) override {
    while (!status_ && hear(deadline)) {
    }
    // The guard is gone without a word on the shell (the command killed it): its group is what is
    // left to wait for.
    return status_ || (!line_->connected() && groupEnd_.by(deadline));
  }
  std::optional<int> exitStatus() const override { return status_; }

  bool endsBy(Clock::time_point deadline) override {
    while (!clear_ && hear(deadline)) {
    }
    // A guard gone before it could say leaves the group to look at.
    return clear_ || (!line_->connected() && groupEnd_.by(deadline));
  }

 private:
  bool hear(Clock::time_point deadline) {
    std::optional<std::string> said = line_->next(deadline);
    if (!said) return false;
    if (std::optional<int> status = numberAfter(*said, "exited")) status_ = status;
    if (*said == "clear") clear_ = true;
    return true;
  }

  std::shared_ptr<ChildProcess> guard_;
  std::unique_ptr<GuardLine> line_;
  pid_t shell_;
  GroupEnd groupEnd_{shell_};
  std::optional<int> status_;
  bool clear_ = false;
};

// The command behind a guard; nothing when the guard cannot start or ends before it says how the
// shell's start went.
std::unique_ptr<CommandProcess> startGuarded(const std::filesystem::path& program, const CommandProcess::Launch& launch) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  auto line = std::make_unique<GuardLine>(ends[0]);
  std::error_code ignored;
  const std::string folder =
      launch.workingDirectory ? std::filesystem::absolute(*launch.workingDirectory, ignored).string() : "";
  const long grace = std::lround(std::clamp(std::isfinite(launch.graceSeconds) ? launch.graceSeconds : 0.0, 0.0, 3600.0) * 1000);
  std::vector<std::string> arguments{std::string(CommandGuard::kModeArgument), std::to_string(grace), folder,
                                     launch.shell};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::shared_ptr<ChildProcess> guard;
  try {
    ChildProcess::Options spawning;
    spawning.standardInput = launch.input;
    spawning.standardOutput = launch.output;
    spawning.standardError = launch.error;
    spawning.passedDescriptors = {ends[1]};
    // Never keeps a folder busy; out of reach of the terminal's and the program's group signals.
    spawning.workingDirectory = "/";
    spawning.newSession = true;
    guard = ChildProcess::spawn(program.string(), arguments, spawning);
  } catch (const ChildProcess::LaunchError&) {
    ::close(ends[1]);
    return nullptr;
  }
  ::close(ends[1]);
  const std::optional<std::string> said = line->next(std::nullopt);
  if (!said) return nullptr;
  if (std::optional<int> error = numberAfter(*said, "failed"))
    throw ChildProcess::LaunchError(systemErrorText(*error), *error);
  const std::optional<int> shell = numberAfter(*said, "started");
  if (!shell || *shell <= 0) return nullptr;
  return std::make_unique<GuardedCommand>(std::move(guard), std::move(line), pid_t(*shell));
}

}  // namespace

void CommandProcess::useGuard(std::filesystem::path program) {
  GuardProgram& shared = guardProgram();
  std::lock_guard lock(shared.mutex);
  shared.program = std::move(program);
}

std::unique_ptr<CommandProcess> CommandProcess::start(const Launch& launch) {
  std::optional<std::filesystem::path> program;
  {
    GuardProgram& shared = guardProgram();
    std::lock_guard lock(shared.mutex);
    program = shared.program;
  }
  if (program) {
    if (std::unique_ptr<CommandProcess> guarded = startGuarded(*program, launch)) return guarded;
  }
  ChildProcess::Options spawning;
  spawning.standardInput = launch.input;
  spawning.standardOutput = launch.output;
  spawning.standardError = launch.error;
  spawning.workingDirectory = launch.workingDirectory;
  spawning.ownProcessGroup = true;
  return std::make_unique<DirectCommand>(ChildProcess::spawn(launch.shell, launch.arguments, spawning));
}

}  // namespace quarn
