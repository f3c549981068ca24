/*
 * Sends a document's save plan to the agent in one request and turns the answer into a byte count
 * or a SaveError. Both save overloads end in the one taking a Requester, so the transport is only
 * one way to send it.
 */
#include "Remote/RemoteSaver.h"

#include "Encoding/Base64.h"
#include "Remote/AgentTransport.h"

namespace quarn::RemoteSaver {

std::vector<PlanPiece> planPieces(const std::vector<SaveSegment>& plan) {
  std::vector<PlanPiece> pieces;
  pieces.reserve(plan.size());
  for (const SaveSegment& segment : plan) {
    if (segment.kind == SaveSegment::Kind::original) {
      // The upper bound is exclusive: a range from 100 to 160 is sent as {100, 60}.
      pieces.push_back({std::vector<int64_t>{segment.range.lower, segment.range.upper - segment.range.lower}, {}});
    } else {
      pieces.push_back({{}, Base64::encode(segment.bytes)});
    }
  }
  return pieces;
}

int64_t save(const std::vector<SaveSegment>& plan, const std::string& path, int64_t handle, AgentTransport& transport) {
  return save(plan, path, handle, [&transport](const AgentRequest& request, double timeout) {
    return transport.request(request, timeout);
  });
}

int64_t save(const std::vector<SaveSegment>& plan, const std::string& path, int64_t handle, const Requester& request) {
  int64_t added = 0;
  for (const SaveSegment& segment : plan) {
    if (segment.kind == SaveSegment::Kind::added) added += int64_t(segment.bytes.size());
  }
  const AgentResponse answer =
      request(AgentRequest::write(handle, path, planPieces(plan)), AgentTransport::kWriteTimeout);
  if (answer.as<AgentResponse::Ok>()) return added;
  if (auto message = answer.errorMessage()) {
    // Tested first because after a lost link nobody knows whether the file was written, while an
    // agent's error is a definite answer.
    if (AgentTransport::isLinkFailure(*message)) throw SaveError::linkLost(*message);
    throw SaveError::agentError(*message);
  }
  throw SaveError::unexpectedResponse();
}

}  // namespace quarn::RemoteSaver
