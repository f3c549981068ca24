#include "ShellProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quarn::terminal {

namespace {

// The password database's entry of the user, copied out; empty fields when there is none.
struct UserEntry {
  std::string shell;
  std::string home;
};

UserEntry userEntry() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found) return {};
  return {found->pw_shell ? found->pw_shell : "", found->pw_dir ? found->pw_dir : ""};
}

std::string nonEmptyVariable(const char* name) {
  const char* value = ::getenv(name);
  return value ? value : "";
}

// The parent's environment with TERM replaced.
std::vector<std::string> childEnvironment(const std::string& term) {
  std::vector<std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::string_view(*entry).starts_with("TERM=")) continue;
    variables.emplace_back(*entry);
  }
  variables.push_back("TERM=" + term);
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& string : strings) list.push_back(string.data());
  list.push_back(nullptr);
  return list;
}

// In the child between fork and exec: the parent has other threads, so only async-signal-safe
// calls from here on, on data prepared before the fork.
[[noreturn]] void becomeShell(int terminal, const char* shell, char* const* shellArguments,
                              char* const* fallbackArguments, char* const* environment, const char* folder,
                              const char* home) {
  // A session of its own whose controlling terminal is the new one, on the standard descriptors
  // (which dup2 leaves open across exec; the terminal was opened close-on-exec).
  ::setsid();
  if (terminal < 3) terminal = ::fcntl(terminal, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(127);
  for (int standard = 0; standard < 3; ++standard) ::dup2(terminal, standard);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors the program opened without close-on-exec stay with it, not with the shell.
  ::close_range(3, ~0U, 0);
  if (folder[0] == '\0' || ::chdir(folder) != 0) {
    if (::chdir(home) != 0) (void)::chdir("/");
  }
  ::execve(shell, shellArguments, environment);
  ::execve("/bin/sh", fallbackArguments, environment);
  ::_exit(127);
}

bool hasEndedNow(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The session of a process and whether it still lives (a zombie has closed everything), from
// /proc; nothing when it is gone.
struct ProcessState {
  pid_t session = 0;
  bool living = false;
};

std::optional<ProcessState> processState(pid_t pid) {
  const int file = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t count = ::read(file, buffer, sizeof buffer - 1);
  ::close(file);
  if (count <= 0) return std::nullopt;
  // The command name in parentheses may hold anything; the fields follow its last parenthesis:
  // state, parent, process group, session.
  const std::string_view stat(buffer, size_t(count));
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  char state = 0;
  long parent = 0, group = 0, session = 0;
  const std::string fields(stat.substr(close + 1));
  if (std::sscanf(fields.c_str(), " %c %ld %ld %ld", &state, &parent, &group, &session) != 4) return std::nullopt;
  return ProcessState{pid_t(session), state != 'Z' && state != 'X'};
}

// Sends the signal to every living process of the session and answers whether there was any. The
// session's id stays reserved while its leader is not reaped, and each process is looked at again
// through a descriptor of its own before the signal, so an id freed meanwhile and given to another
// process is never signalled.
bool signalSession(pid_t session, int signal) {
  DIR* processes = ::opendir("/proc");
  if (!processes) return false;
  bool found = false;
  while (dirent* entry = ::readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::optional<ProcessState> state = processState(pid_t(pid));
    if (!state || state->session != session || !state->living) continue;
    const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    state = processState(pid_t(pid));
    if (state && state->session == session && state->living) {
      found = true;
      if (handle >= 0) {
        ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
      } else {
        ::kill(pid_t(pid), signal);
      }
    }
    if (handle >= 0) ::close(handle);
  }
  ::closedir(processes);
  return found;
}

enum class Woken { ended, hangUp, timedOut };

// Waits until the shell has ended, `wake` is signalled or the deadline has passed. Without a
// process descriptor (an old kernel) the shell is looked at every 50 ms.
Woken waitForShell(pid_t pid, int processDescriptor, int wake,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  using namespace std::chrono;
  for (;;) {
    int timeout = processDescriptor >= 0 ? -1 : 50;
    if (deadline) {
      const long long left =
          std::max<long long>(0, duration_cast<milliseconds>(*deadline - steady_clock::now()).count());
      timeout = int(std::min<long long>(left, timeout < 0 ? left : timeout));
    }
    pollfd watched[2] = {{processDescriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    int ready = ::poll(watched, 2, timeout);
    // A poll that cannot wait at all leaves the blocking reap.
    if (ready < 0 && errno != EINTR) return Woken::ended;
    // A hang-up first: closing the terminal may well have ended the shell already.
    if (watched[1].revents != 0) return Woken::hangUp;
    if (processDescriptor >= 0 ? (watched[0].revents != 0) : hasEndedNow(pid)) return Woken::ended;
    if (deadline && steady_clock::now() >= *deadline) return Woken::timedOut;
  }
}

}  // namespace

std::string defaultShell() {
  if (std::string shell = nonEmptyVariable("SHELL"); !shell.empty()) return shell;
  if (std::string shell = userEntry().shell; !shell.empty()) return shell;
  return "/bin/sh";
}

std::string homeFolder() {
  if (std::string home = nonEmptyVariable("HOME"); !home.empty()) return home;
  if (std::string home = userEntry().home; !home.empty()) return home;
  return "/";
}

// What the shell's thread shares with its ShellProcess. Only that thread signals and reaps the
// shell, so its id cannot have been handed to another process when it is signalled.
struct ShellProcess::Watch {
  Watch(pid_t pid, int wake) : pid(pid), wake(wake) {}
  ~Watch() { ::close(wake); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  const pid_t pid;
  const int wake;
  std::mutex mutex;
  bool reaped = false;
  std::thread thread;

  void run() {
    int processDescriptor = int(::syscall(SYS_pidfd_open, pid, 0));
    if (waitForShell(pid, processDescriptor, wake, std::nullopt) == Woken::hangUp) hangUpSession(processDescriptor);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (processDescriptor >= 0) ::close(processDescriptor);
    std::lock_guard lock(mutex);
    reaped = true;
  }

  // As closing a terminal window does, for everything started in it: the shell's session (its
  // jobs, in their own groups, included) gets SIGHUP and has the grace to end; what is still
  // there then is killed. The shell is not reaped before, so the session's id stays its own.
  void hangUpSession(int processDescriptor) {
    signalSession(pid, SIGHUP);
    ::kill(pid, SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangUpGraceMs);
    for (;;) {
      const auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      if (waitForShell(pid, processDescriptor, -1, step) == Woken::ended) {
        if (!signalSession(pid, 0)) return;
        std::this_thread::sleep_until(step);
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    signalSession(pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
};

namespace {

// The shells' threads of terminals already closed. When the program ends, those still waiting out
// a hang-up finish it (their shell ends or is killed), so no shell outlives it by ignoring SIGHUP.
class ClosedTerminals {
 public:
  void add(std::shared_ptr<ShellProcess::Watch> watch);
  ~ClosedTerminals() {
    for (auto& watch : watches_) watch->thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<ShellProcess::Watch>> watches_;
};

ClosedTerminals& closedTerminals() {
  static ClosedTerminals list;
  return list;
}

}  // namespace

void ClosedTerminals::add(std::shared_ptr<ShellProcess::Watch> watch) {
  std::lock_guard lock(mutex_);
  std::erase_if(watches_, [](const std::shared_ptr<ShellProcess::Watch>& closed) {
    std::unique_lock reaping(closed->mutex);
    if (!closed->reaped) return false;
    reaping.unlock();
    closed->thread.join();
    return true;
  });
  watches_.push_back(std::move(watch));
}

std::optional<PseudoTerminal> openPseudoTerminal(int rows, int columns) {
  PseudoTerminal pair;
  pair.master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (pair.master < 0) return std::nullopt;
  if (::grantpt(pair.master) == 0 && ::unlockpt(pair.master) == 0) {
    pair.terminal = ::ioctl(pair.master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (pair.terminal < 0 && ::ptsname_r(pair.master, name, sizeof name) == 0) {
      pair.terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  if (pair.terminal < 0) {
    ::close(pair.master);
    return std::nullopt;
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(pair.master, TIOCSWINSZ, &size);
  return pair;
}

std::unique_ptr<ShellProcess> ShellProcess::start(const std::string& term, const std::string& folder, int rows,
                                                  int columns) {
  std::string shell = defaultShell();
  std::string home = homeFolder();
  std::vector<std::string> shellArgumentStrings{shell};
  std::vector<std::string> fallbackArgumentStrings{"/bin/sh"};
  std::vector<std::string> environmentStrings = childEnvironment(term);
  std::vector<char*> shellArguments = pointers(shellArgumentStrings);
  std::vector<char*> fallbackArguments = pointers(fallbackArgumentStrings);
  std::vector<char*> environment = pointers(environmentStrings);

  std::optional<PseudoTerminal> pair = openPseudoTerminal(rows, columns);
  if (!pair) return nullptr;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const pid_t pid = wake < 0 ? -1 : ::fork();
  if (pid == 0) {
    becomeShell(pair->terminal, shell.c_str(), shellArguments.data(), fallbackArguments.data(), environment.data(),
                folder.c_str(), home.c_str());
  }
  ::close(pair->terminal);
  if (pid < 0) {
    ::close(pair->master);
    if (wake >= 0) ::close(wake);
    return nullptr;
  }
  return std::unique_ptr<ShellProcess>(new ShellProcess(pair->master, pid, wake));
}

ShellProcess::ShellProcess(int master, pid_t pid, int wake)
    : master_(master), pid_(pid), watch_(std::make_shared<Watch>(pid, wake)) {
  watch_->thread = std::thread([watch = watch_] { watch->run(); });
}

ShellProcess::~ShellProcess() {
  hangUp();
  closedTerminals().add(std::move(watch_));
}

bool ShellProcess::hasExited() const {
  std::lock_guard lock(watch_->mutex);
  return watch_->reaped;
}

void ShellProcess::resize(int rows, int columns, int pixelWidth, int pixelHeight) {
  if (master_ < 0) return;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_xpixel = static_cast<unsigned short>(pixelWidth);
  size.ws_ypixel = static_cast<unsigned short>(pixelHeight);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void ShellProcess::hangUp() {
  if (master_ < 0) return;
  // The thread hears of the hang-up before the closed terminal can end the shell, so that it hangs
  // up the rest of the session too. An event counter takes one increment without fail.
  const uint64_t one = 1;
  (void)!::write(watch_->wake, &one, sizeof one);
  ::close(master_);
  master_ = -1;
}

}  // namespace quarn::terminal
