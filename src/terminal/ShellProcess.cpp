#include "ShellProcess.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace quarn::terminal {

namespace {

// Long enough for a shell to write its history on hang-up.
constexpr std::chrono::seconds kHangUpGrace{2};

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
[[noreturn]] void becomeShell(const char* shell, char* const* shellArguments, char* const* fallbackArguments,
                              char* const* environment, const char* folder, const char* home) {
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

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    becomeShell(shell.c_str(), shellArguments.data(), fallbackArguments.data(), environment.data(), folder.c_str(),
                home.c_str());
  }
  // Another child started later must not hold the terminal open, or closing it would not hang up.
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<ShellProcess>(new ShellProcess(master, pid));
}

ShellProcess::ShellProcess(int master, pid_t pid) : master_(master), pid_(pid), reaping_(std::make_shared<Reaping>()) {
  reaper_ = std::thread([pid, reaping = reaping_] {
    // Wait without reaping first: hangUp() signals the id under the mutex, and the id must not be
    // handed to another process before then.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(reaping->mutex);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaping->reaped = true;
    reaping->ended.notify_all();
  });
}

ShellProcess::~ShellProcess() { hangUp(); }

bool ShellProcess::hasExited() const {
  std::lock_guard lock(reaping_->mutex);
  return reaping_->reaped;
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
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
  {
    std::unique_lock lock(reaping_->mutex);
    if (!reaping_->reaped) ::kill(pid_, SIGHUP);
    if (!reaping_->ended.wait_for(lock, kHangUpGrace, [&] { return reaping_->reaped; })) {
      ::kill(pid_, SIGKILL);
      reaping_->ended.wait(lock, [&] { return reaping_->reaped; });
    }
  }
  if (reaper_.joinable()) reaper_.join();
}

}  // namespace quarn::terminal
