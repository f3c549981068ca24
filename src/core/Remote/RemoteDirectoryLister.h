#pragma once
// The folders of a host reached through the agent, for the workspace: one `list` request per
// folder, each entry named by its ssh URL on this lister's host.
#include <functional>
#include <memory>
#include <string>

#include "Remote/AgentProtocol.h"
#include "Storage/DirectoryLister.h"

namespace quarn {

class AgentTransport;

class RemoteDirectoryLister final : public DirectoryLister {
 public:
  using Requester = std::function<AgentResponse(const AgentRequest&)>;

  // Sends through the transport with the 30-second limit.
  RemoteDirectoryLister(std::string host, std::shared_ptr<AgentTransport> transport);
  RemoteDirectoryLister(std::string host, Requester request) : host(std::move(host)), request(std::move(request)) {}

  // `in` is an ssh URL; only its path is used, the entries get this lister's host. Every failure
  // (not an ssh URL, an agent error, "timeout", "connection closed") is an empty list. Names that
  // are not one plain path component ("", ".", "..", or holding "/") are left out: the answer
  // comes from the host, and such a name would lead a walk out of the folder or round in a loop.
  std::vector<DirectoryEntry> entries(const std::filesystem::path& in) const override;

  // The folder's path and the name with exactly one "/" between them.
  static std::string joined(const std::string& folder, const std::string& name);

  const std::string host;
  const Requester request;
};

}  // namespace quarn
