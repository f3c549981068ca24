#pragma once
// An agent played by the test: a transport over pipes whose other end a thread of its own answers,
// request by request, with what a function says (nothing leaves the request unanswered). Every
// request is recorded. The link closes, and the thread ends, when the object goes.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Remote/AgentProtocol.h"
#include "support/AgentPeer.h"

namespace quarn {
class AgentTransport;
}

namespace quarn::test {

class ScriptedAgent {
 public:
  using Answer = std::function<std::optional<AgentResponse>(const AgentRequest&)>;

  explicit ScriptedAgent(Answer answer);
  ~ScriptedAgent();
  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  // A small host: ping answers the version; stat, open, readRange, list and close serve the files
  // (path to contents) and folders (paths) given; a missing path is an error.
  static Answer host(int64_t version, std::map<std::string, std::string> files, std::set<std::string> folders = {});

  std::vector<AgentRequest> requests() const;
  // How many requests of the case (AgentRequest's variant index) arrived.
  size_t count(size_t requestCase) const;

  std::shared_ptr<AgentTransport> transport;

 private:
  void serve();

  Answer answer_;
  TestPipe toAgent_, fromAgent_;
  mutable std::mutex lock_;
  std::vector<AgentRequest> requests_;
  std::thread thread_;
};

}  // namespace quarn::test
