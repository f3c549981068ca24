#include "Shell/CommandGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/WriteAll.h"

extern char** environ;

namespace quarn::CommandGuard {

namespace {

using Clock = std::chrono::steady_clock;

// While it kills, the guard looks again this often for what the last pass missed (a process
// forked meanwhile, an orphan just handed to it).
constexpr auto kKillStep = std::chrono::milliseconds(20);

// The parent of a process, from /proc/<pid>/stat ("pid (name) state ppid …"; the name may hold
// spaces and parentheses, the fields after it never do); nothing when it is gone.
std::optional<pid_t> parentOf(const char* pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  const std::string_view stat(text, size_t(got));
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string_view::npos || nameEnd + 4 >= stat.size()) return std::nullopt;
  const std::string_view parent = stat.substr(nameEnd + 4);
  pid_t value = 0;
  if (std::from_chars(parent.data(), parent.data() + parent.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

// Sends the signal to every process below this one: its children, theirs, and so on, read from
// /proc. Each is looked at again through a process descriptor before the signal, so an id that was
// handed to another process meanwhile is never signalled.
void signalDescendants(int signal) {
  std::vector<std::pair<pid_t, pid_t>> processes;  // (process, parent)
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      pid_t pid = 0;
      const char* name = entry->d_name;
      const char* end = name + std::strlen(name);
      if (std::from_chars(name, end, pid).ptr != end || pid <= 0) continue;
      if (std::optional<pid_t> parent = parentOf(name)) processes.emplace_back(pid, *parent);
    }
    ::closedir(proc);
  }
  std::unordered_set<pid_t> below{::getpid()};
  std::vector<pid_t> found;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : processes) {
      if (below.contains(parent) && below.insert(pid).second) {
        found.push_back(pid);
        grew = true;
      }
    }
  }
  for (pid_t pid : found) {
    const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
    const std::optional<pid_t> parent = parentOf(std::to_string(pid).c_str());
    if (parent && below.contains(*parent)) {
      if (handle >= 0) {
        ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
      } else {
        ::kill(pid, signal);
      }
    }
    if (handle >= 0) ::close(handle);
  }
}

class Guard {
 public:
  Guard(int control, int children, std::chrono::milliseconds grace)
      : control_(control), children_(children), grace_(grace) {}

  // Spawns the shell as the leader of a group of its own, with the guard's descriptors 0 to 2.
  bool start(const char* folder, char** arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (*folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    const int error = ::posix_spawn(&shell_, arguments[0], &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      say("failed " + std::to_string(error));
      return false;
    }
    say("started " + std::to_string(shell_));
    return true;
  }

  void watch() {
    for (;;) {
      reap();
      if (shellEnded_ && empty_ && !saidClear_) {
        say("clear");
        saidClear_ = true;
      }
      if (empty_) killing_ = false;
      if ((programGone_ || ended_) && empty_) return;
      if (ended_ && !killing_) return;
      if (programGone_ && !killing_ && Clock::now() >= graceEnd_) killing_ = true;
      if (killing_) signalAll(SIGKILL);

      int timeout = -1;
      if (killing_) {
        timeout = int(kKillStep.count());
      } else if (programGone_) {
        timeout = int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd_ - Clock::now()).count() + 1));
      }
      pollfd fds[2] = {{children_, POLLIN, 0}, {programGone_ ? -1 : control_, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if (fds[0].revents) {
        signalfd_siginfo info;
        while (::read(children_, &info, sizeof info) == ssize_t(sizeof info)) {
        }
      }
      if (fds[1].revents) hear();
    }
  }

 private:
  void say(const std::string& line) {
    const std::string text = line + "\n";
    sendAll(control_, text.data(), text.size());
  }

  // Every child that ended, the shell among them; whether any is left at all.
  void reap() {
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(-1, &status, WNOHANG);
      if (ended > 0) {
        if (ended == shell_) {
          shellEnded_ = true;
          say("exited " + std::to_string(status));
        }
        continue;
      }
      if (ended < 0 && errno == EINTR) continue;
      empty_ = ended < 0 && errno == ECHILD;
      return;
    }
  }

  // The shell's group, then every process below the guard, whatever group or session it is in.
  void signalAll(int signal) {
    ::kill(-shell_, signal);
    signalDescendants(signal);
  }

  void hear() {
    char buffer[256];
    const ssize_t got = ::read(control_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      // The program is gone and did not end the command: as a closing terminal does, then surely.
      programGone_ = true;
      if (!killing_) signalAll(SIGHUP);
      graceEnd_ = Clock::now() + grace_;
      return;
    }
    inbox_.append(buffer, size_t(got));
    for (size_t newline; (newline = inbox_.find('\n')) != std::string::npos; inbox_.erase(0, newline + 1)) {
      const std::string_view word(inbox_.data(), newline);
      if (word == "hup") signalAll(SIGHUP);
      if (word == "term") signalAll(SIGTERM);
      if (word == "kill") killing_ = true;
      if (word == "end") ended_ = true;
    }
  }

  int control_;
  int children_;
  std::chrono::milliseconds grace_;
  pid_t shell_ = 0;
  bool shellEnded_ = false;
  bool empty_ = false;
  bool saidClear_ = false;
  bool killing_ = false;
  bool ended_ = false;
  bool programGone_ = false;
  Clock::time_point graceEnd_;
  std::string inbox_;
};

}  // namespace

int run(int argc, char** argv) {
  if (argc < 5 || argv[1] != kModeArgument) return 2;
  const char* graceText = argv[2];
  int64_t graceMilliseconds = 0;
  if (std::from_chars(graceText, graceText + std::strlen(graceText), graceMilliseconds).ec != std::errc() ||
      graceMilliseconds < 0)
    return 2;
  // Only a run's socket makes a guard: a command line typed by hand starts nothing.
  const int control = kControlDescriptor;
  struct stat status {};
  if (::fstat(control, &status) != 0 || !S_ISSOCK(status.st_mode) || ::fcntl(control, F_SETFD, FD_CLOEXEC) != 0)
    return 2;
  // Orphans below the guard come to it, so it can find and end them.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t childSignals;
  sigemptyset(&childSignals);
  sigaddset(&childSignals, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &childSignals, nullptr);
  const int children = ::signalfd(-1, &childSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (children < 0) return 2;

  Guard guard(control, children, std::chrono::milliseconds(graceMilliseconds));
  if (!guard.start(argv[3], argv + 4)) return 0;
  // The command's pipes are the shell's alone: the run sees their end when the command's is.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    for (int standard = 0; standard <= 2; ++standard) ::dup2(nothing, standard);
    ::close(nothing);
  }
  guard.watch();
  return 0;
}

}  // namespace quarn::CommandGuard
