/*
 * Ignores SIGPIPE before serving, because a write to a closed pipe would otherwise kill the
 * process instead of failing.
 */
#include "App/AgentMode.h"

#include <unistd.h>

#include <memory>

#include "Remote/AgentCore.h"
#include "Remote/LocalAgentServer.h"
#include "Remote/SignalGuard.h"

namespace quarn::AgentMode {

int run() {
  SignalGuard::ignoreSIGPIPE();
  auto core = std::make_shared<AgentCore>();
  LocalAgentServer server(STDIN_FILENO, STDOUT_FILENO, core);
  server.run();
  return 0;
}

}  // namespace quarn::AgentMode
