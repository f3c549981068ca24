#pragma once
// The user's shell on a fresh pseudo-terminal. The child starts with every signal at its default
// and an empty mask (the program ignores SIGPIPE, and both survive exec), in its own session with
// the terminal as its controlling terminal. A thread of its own waits for it and reaps it the
// moment it ends, so a shell that exits by itself never lingers as a zombie.
#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quarn::terminal {

// $SHELL, else the user's shell from the password database, else /bin/sh.
std::string defaultShell();
// $HOME, else the user's home folder from the password database, else "/".
std::string homeFolder();

class ShellProcess {
 public:
  // Starts the shell with TERM set to `term`, in `folder` (the home folder when empty or when it
  // cannot be entered). Null when no pseudo-terminal or process could be made.
  static std::unique_ptr<ShellProcess> start(const std::string& term, const std::string& folder, int rows, int columns);
  // Hangs up.
  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // The terminal's controlling side, non-blocking and closed on exec; -1 after hangUp().
  int masterDescriptor() const { return master_; }
  pid_t pid() const { return pid_; }
  bool hasExited() const;

  // Tells the terminal (and through it the foreground programs) its new size.
  void resize(int rows, int columns, int pixelWidth, int pixelHeight);

  // Closes the terminal and sends SIGHUP, as closing a terminal window does; a shell that has not
  // gone after a grace period is killed. Returns once the shell is reaped. Safe to call again.
  void hangUp();

 private:
  struct Reaping {
    std::mutex mutex;
    std::condition_variable ended;
    bool reaped = false;
  };

  ShellProcess(int master, pid_t pid);

  int master_;
  pid_t pid_;
  std::shared_ptr<Reaping> reaping_;
  std::thread reaper_;
};

}  // namespace quarn::terminal
