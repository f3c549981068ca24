#pragma once
// Both ends of the agent conversation for tests: a `quarn --agent` child on pipes, and raw frame
// reading and writing on descriptors.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Model/ByteRange.h"
#include "Remote/AgentProtocol.h"
#include "platform/ChildProcess.h"

namespace quarn {
class AgentTransport;

// Readable failure messages: the JSON form of the answer.
void PrintTo(const AgentResponse& response, std::ostream* out);
}  // namespace quarn

namespace quarn::test {

// A pipe whose ends are closed on exec and when the object goes.
struct TestPipe {
  TestPipe();
  ~TestPipe();
  void closeRead();
  void closeWrite();
  int read = -1;
  int write = -1;
};

bool writeAllTo(int fd, std::string_view data);
// Reads one whole frame body; nothing at end of input or when nothing arrives within the limit.
std::optional<Bytes> readFrameBody(int fd, std::chrono::milliseconds limit = std::chrono::seconds(60));
std::string requestFrame(int64_t id, const AgentRequest& request);
std::string responseFrame(int64_t id, const AgentResponse& response);
// Reads response frames until one with the id carries an answer that ends its request (any
// answer but a match or an unfinished index progress); returns every envelope read.
std::vector<ResponseEnvelope> readResponsesUntilEnd(int fd, int64_t id);
// Everything left on the descriptor until end of input.
std::string drain(int fd);

// The program in agent mode with its standard input, output and error on pipes.
class LocalAgentChild {
 public:
  explicit LocalAgentChild(const std::string& binary);
  ~LocalAgentChild();

  int input() const { return in_.write; }   // write requests here
  int output() const { return out_.read; }  // read answers here
  int errors() const { return err_.read; }  // the agent's standard error
  void closeInput() { in_.closeWrite(); }
  void closeOutput() { out_.closeRead(); }
  // Hands the two conversation descriptors over (for a transport); the object keeps the process.
  std::pair<int, int> releaseConversation();
  const std::shared_ptr<ChildProcess>& process() const { return process_; }
  // The wait status once the child has ended.
  int waitForExit() { return process_->waitForExit(); }

 private:
  TestPipe in_, out_, err_;
  std::shared_ptr<ChildProcess> process_;
};

// A transport over a `quarn --agent` child, closed when the object goes.
struct LocalAgentConnection {
  explicit LocalAgentConnection(const std::string& binary);
  ~LocalAgentConnection();
  LocalAgentChild child;
  std::shared_ptr<AgentTransport> transport;
};

}  // namespace quarn::test
