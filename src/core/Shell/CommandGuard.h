#pragma once
// The guard of one shell command: the program itself in a mode without Qt, started in a session of
// its own between the program and the command's shell. It is the shell's parent and a child
// subreaper, so every process the command starts stays below it, also one that leaves the shell's
// group or session (`setsid`): an orphan is handed to the guard, not to the system's first process.
// It ends them all when the program ends without ending the command (a crash, SIGKILL), and on the
// program's word when the program stops the command.
//
// The run talks to it over a socket that only the run holds, at descriptor 3 of the guard, one
// line at a time. The run says "hup", "term" (the signal to the shell's group and every other
// descendant), "kill" (SIGKILL to every descendant until none is left) and "end" (the run is over:
// whatever of the command is left is its own business, unless a "kill" is still under way, which
// is finished first). The guard says "started <pid>" or "failed <errno>" once the shell was
// spawned or not, "exited <wait status>" when the shell ends, and "clear" once the shell and every
// other descendant have ended. The end of the socket before "end" means that the program is gone:
// the guard then sends SIGHUP to them all, and SIGKILL to whatever is left after the grace.
#include <string_view>

namespace quarn::CommandGuard {

// The first argument of the program's guard mode:
//   quarn --command-guard <grace in milliseconds> <working folder, or empty> <shell> <arguments…>
inline constexpr std::string_view kModeArgument = "--command-guard";
inline constexpr int kControlDescriptor = 3;

// The guard's whole life; its exit status is 0, or 2 for a command line it cannot use.
int run(int argc, char** argv);

}  // namespace quarn::CommandGuard
