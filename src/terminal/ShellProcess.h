#pragma once
// The user's shell on a fresh pseudo-terminal. The child starts with every signal at its default
// and an empty mask (the program ignores SIGPIPE, and both survive exec), in its own session with
// the terminal as its controlling terminal. Both ends of the terminal are close-on-exec from the
// moment they are opened, so a child that another thread starts meanwhile never holds the terminal
// open. A thread of the shell's own waits for it, hangs it up when asked and reaps it, so neither
// a shell that exits by itself nor one that ignores the hang-up ever lingers, and the interface
// thread never waits for either.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace quarn::terminal {

// $SHELL, else the user's shell from the password database, else /bin/sh.
std::string defaultShell();
// $HOME, else the user's home folder from the password database, else "/".
std::string homeFolder();

// Both ends of a new pseudo-terminal, close-on-exec from the start; the controlling end is also
// non-blocking. Nothing when none could be had.
struct PseudoTerminal {
  int master = -1;
  int terminal = -1;
};
std::optional<PseudoTerminal> openPseudoTerminal(int rows, int columns);

class ShellProcess {
 public:
  // Starts the shell with TERM set to `term`, in `folder` (the home folder when empty or when it
  // cannot be entered). Null when no pseudo-terminal or process could be made.
  static std::unique_ptr<ShellProcess> start(const std::string& term, const std::string& folder, int rows, int columns);
  // Hangs up without waiting.
  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  // The terminal's controlling side, non-blocking and closed on exec; -1 after hangUp().
  int masterDescriptor() const { return master_; }
  pid_t pid() const { return pid_; }
  // The shell has ended and was reaped.
  bool hasExited() const;

  // Tells the terminal (and through it the foreground programs) its new size.
  void resize(int rows, int columns, int pixelWidth, int pixelHeight);

  // Closes the terminal and has the shell's thread send SIGHUP to everything of the shell's
  // session, as closing a terminal window does; that thread kills whatever is still there after a
  // grace period and reaps the shell. Returns at once. Safe to call again.
  void hangUp();

  // Long enough for a shell to write its history on hang-up.
  static constexpr int kHangUpGraceMs = 2000;

  // The shell's thread and what it shares with it.
  struct Watch;

 private:
  ShellProcess(int master, pid_t pid, int wake);

  int master_;
  pid_t pid_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace quarn::terminal
