#pragma once
// The headless remote agent: serves the agent protocol on standard input and output until the
// input ends. No window, no application object, nothing on standard error.

namespace quarn::AgentMode {

// Returns the exit status (0) once the input has ended and every request has been answered.
int run();

}  // namespace quarn::AgentMode
