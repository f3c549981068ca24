/*
 * Lists one folder of a host as ssh URLs: the path comes out of the given URL, the agent is asked
 * once through the stored request function, and each name that passes the check is joined to that
 * path and turned back into a URL.
 */
#include "Remote/RemoteDirectoryLister.h"

#include "Remote/AgentTransport.h"
#include "Remote/RemoteURL.h"

namespace quarn {

namespace {

// A NUL is refused as well, since it would cut the path short wherever it is read as a C string.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

RemoteDirectoryLister::RemoteDirectoryLister(std::string host, std::shared_ptr<AgentTransport> transport)
    : host(std::move(host)), request([transport = std::move(transport)](const AgentRequest& request) {
        return transport->request(request, AgentTransport::kRequestTimeout);
      }) {}

std::string RemoteDirectoryLister::joined(const std::string& folder, const std::string& name) {
  // Trailing slashes go first: "/srv//" and "x" give "/srv/x", and the root "/" shrinks to nothing
  // and gives "/x".
  size_t end = folder.size();
  while (end > 0 && folder[end - 1] == '/') --end;
  return folder.substr(0, end) + "/" + name;
}

std::vector<DirectoryEntry> RemoteDirectoryLister::entries(const std::filesystem::path& in) const {
  auto location = RemoteURL::components(in);
  if (!location) return {};
  const AgentResponse answer = request(AgentRequest::list(location->path));
  const auto* listing = answer.as<AgentResponse::Listing>();
  if (!listing) return {};
  std::vector<DirectoryEntry> entries;
  entries.reserve(listing->entries.size());
  for (const RemoteDirectoryEntry& entry : listing->entries) {
    if (!isPlainName(entry.name)) continue;
    if (auto url = RemoteURL::url(host, joined(location->path, entry.name))) {
      entries.push_back({std::move(*url), entry.isDirectory});
    }
  }
  return entries;
}

}  // namespace quarn
