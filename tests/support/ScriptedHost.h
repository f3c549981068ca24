#pragma once
// A host played by the test for connections: the agent, when one starts, answers from the files and
// folders given (ScriptedAgent::host); the plain ssh probe, the folder probe and the files without
// the agent answer what the test says; everything started is counted. Connections made here may
// be used from any thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Remote/ConnectionCoordinator.h"
#include "support/ScriptedAgent.h"

namespace quarn::test {

class ScriptedHost {
 public:
  // A new connection to the host over this script, its state changes recorded.
  std::shared_ptr<ConnectionCoordinator> make(std::string host = "box");

  // The agent started last; the number started.
  ScriptedAgent& agent();
  size_t agentCount() const;
  std::vector<ConnectionCoordinator::State> observed() const;

  int64_t pongVersion = 2;
  bool probeAnswer = false;
  std::optional<bool> directoryAnswer;
  std::optional<std::string> launchFailure;
  std::map<std::string, std::string> files{{"/srv/a.txt", "alpha\n"}};
  std::set<std::string> folders{"/srv"};
  // Runs once, inside the next start of the agent.
  std::function<void()> whileStarting;
  // Run on the agent's thread before each answer; an override answers instead of the host.
  std::function<void(const AgentRequest&)> beforeAnswer;
  std::function<std::optional<AgentResponse>(const AgentRequest&)> override;

  std::atomic<int> transportsMade{0}, probes{0}, directoryProbes{0};

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<ScriptedAgent>> agents_;
  std::vector<ConnectionCoordinator::State> observed_;
};

}  // namespace quarn::test
