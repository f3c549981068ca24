/*
 * Builds connections whose every closure is answered from this object's fields, so a test scripts
 * agent starts, probes and file contents, then reads counters, agents and states back. One mutex
 * guards the agents and the observed states. The closures and the state observer hold a bare this,
 * so the host must outlive any use of the connections it made.
 */
#include "support/ScriptedHost.h"

#include <utility>

#include "Remote/AgentTransport.h"
#include "Storage/InMemoryContentProvider.h"
#include "support/TestFiles.h"

namespace quarn::test {

std::shared_ptr<ConnectionCoordinator> ScriptedHost::make(std::string host) {
  ConnectionCoordinator::Closures closures;
  closures.makeTransport = [this](const std::string&, const std::string&) -> std::shared_ptr<AgentTransport> {
    // Counted before anything can throw, so a start that ends in launchFailure raises
    // transportsMade but not agentCount().
    ++transportsMade;
    std::function<void()> starting;
    {
      // The hook is taken and cleared under the lock, so it runs once, but called after release,
      // so it may itself call agentCount() or observed() without deadlock.
      std::lock_guard lock(lock_);
      starting = std::exchange(whileStarting, nullptr);
    }
    if (starting) starting();
    if (launchFailure) throw AgentTransport::LaunchError(*launchFailure);
    // Version, files and folders are copied at this start; later edits reach only agents started
    // afterwards, whereas beforeAnswer and override are looked up again for each request.
    ScriptedAgent::Answer answer = ScriptedAgent::host(pongVersion, files, folders);
    auto agent = std::make_unique<ScriptedAgent>([this, answer](const AgentRequest& request) {
      if (beforeAnswer) beforeAnswer(request);
      if (override)
        if (std::optional<AgentResponse> given = override(request)) return given;
      return answer(request);
    });
    std::shared_ptr<AgentTransport> transport = agent->transport;
    std::lock_guard lock(lock_);
    agents_.push_back(std::move(agent));
    return transport;
  };
  closures.probeSSH = [this](const std::string&) {
    ++probes;
    return probeAnswer;
  };
  closures.makeFallbackProvider = [this](const std::string&, const std::string& path) -> std::shared_ptr<ContentProvider> {
    auto file = files.find(path);
    if (file == files.end()) return nullptr;
    return std::make_shared<InMemoryContentProvider>(toBytes(file->second));
  };
  closures.probeDirectory = [this](const std::string&, const std::string&) {
    ++directoryProbes;
    return directoryAnswer;
  };
  auto connection = std::make_shared<ConnectionCoordinator>(std::move(host), "quarn", closures);
  connection->setStateObserver([this](ConnectionCoordinator::State state) {
    std::lock_guard lock(lock_);
    observed_.push_back(state);
  });
  return connection;
}

ScriptedAgent& ScriptedHost::agent() {
  std::lock_guard lock(lock_);
  // At least one agent must have started. The reference survives later starts, because the vector
  // holds pointers.
  return *agents_.back();
}

size_t ScriptedHost::agentCount() const {
  std::lock_guard lock(lock_);
  return agents_.size();
}

std::vector<ConnectionCoordinator::State> ScriptedHost::observed() const {
  std::lock_guard lock(lock_);
  return observed_;
}

}  // namespace quarn::test
