#pragma once
// Saves a document through the agent: the save plan travels as one `write` request (ranges of the
// opened file as offsets, new bytes in base64) and the agent rebuilds the file on the host.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/QuarnError.h"
#include "Model/SaveSegment.h"
#include "Remote/AgentProtocol.h"

namespace quarn {

class AgentTransport;

namespace RemoteSaver {

class SaveError : public QuarnError {
 public:
  // linkLost: the link failed before the agent answered ("connection closed", "timeout", a
  // request that could not be written), so whether the file was written is unknown.
  enum class Kind { agentError, unexpectedResponse, linkLost };
  static constexpr const char* kUnexpectedResponse = "The remote host gave an unexpected answer to the save.";

  // The agent's or the transport's text, unchanged ("write refused: …").
  static SaveError agentError(const std::string& message) { return SaveError(Kind::agentError, message); }
  static SaveError unexpectedResponse() { return SaveError(Kind::unexpectedResponse, kUnexpectedResponse); }
  static SaveError linkLost(const std::string& message) { return SaveError(Kind::linkLost, message); }

  const Kind kind;

 private:
  SaveError(Kind kind, const std::string& description) : QuarnError(description), kind(kind) {}
};

// Sends one request with a time limit in seconds and returns its answer.
using Requester = std::function<AgentResponse(const AgentRequest& request, double timeout)>;

// The plan's pieces in order: an original range as [start, length], added bytes in base64.
std::vector<PlanPiece> planPieces(const std::vector<SaveSegment>& plan);

// Writes the plan over the path through the handle the file was opened with; blocks until the
// agent answers (600-second limit). Returns the number of added bytes sent; throws SaveError.
int64_t save(const std::vector<SaveSegment>& plan, const std::string& path, int64_t handle, AgentTransport& transport);
int64_t save(const std::vector<SaveSegment>& plan, const std::string& path, int64_t handle, const Requester& request);

}  // namespace RemoteSaver

}  // namespace quarn
