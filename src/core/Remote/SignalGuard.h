#pragma once
// Writing to a pipe whose reader has gone must fail with EPIPE, not end the process: the agent
// writes to a client that may vanish, and the application writes to ssh children that may die.

namespace quarn::SignalGuard {

// Sets SIGPIPE to "ignore" the first time it is called in the process; later calls do nothing.
// Thread-safe.
void ignoreSIGPIPE();

}  // namespace quarn::SignalGuard
