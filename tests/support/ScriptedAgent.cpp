/*
 * Plays the agent's end of a connection inside the test's process. A thread reads request frames,
 * records each one, asks the answer function for a reply and writes it back under the request's
 * id. The test's side talks through the transport, whose closing ends the thread's loop, so the
 * destructor closes it before joining. The recorded requests are shared between threads under one
 * lock.
 */
#include "support/ScriptedAgent.h"

#include <algorithm>

#include "Encoding/Base64.h"
#include "Remote/AgentTransport.h"

namespace quarn::test {

ScriptedAgent::ScriptedAgent(Answer answer) : answer_(std::move(answer)) {
  transport = AgentTransport::make(fromAgent_.read, toAgent_.write, nullptr);
  // These two ends now belong to the transport, so the agent forgets their descriptors.
  fromAgent_.read = -1;
  toAgent_.write = -1;
  thread_ = std::thread([this] { serve(); });
}

ScriptedAgent::~ScriptedAgent() {
  transport->close();
  thread_.join();
}

void ScriptedAgent::serve() {
  // Ends when the transport closes its end.
  while (std::optional<Bytes> body = readFrameBody(toAgent_.read)) {
    RequestEnvelope envelope = AgentJSON::decodeRequestEnvelope(*body);
    {
      // The lock is released before the answer function runs, so that function may call requests()
      // or count(), which already include this request.
      std::lock_guard lock(lock_);
      requests_.push_back(envelope.request);
    }
    // Without a response nothing is written and the loop goes on, which lets a test leave a
    // request unanswered.
    if (std::optional<AgentResponse> response = answer_(envelope.request)) {
      if (!writeAllTo(fromAgent_.write, responseFrame(envelope.id, *response))) return;
    }
  }
}

std::vector<AgentRequest> ScriptedAgent::requests() const {
  std::lock_guard lock(lock_);
  return requests_;
}

size_t ScriptedAgent::count(size_t requestCase) const {
  std::lock_guard lock(lock_);
  return size_t(std::count_if(requests_.begin(), requests_.end(),
                              [&](const AgentRequest& request) { return request.value.index() == requestCase; }));
}

ScriptedAgent::Answer ScriptedAgent::host(int64_t version, std::map<std::string, std::string> files,
                                          std::set<std::string> folders) {
  // Copies of the returned function share this list, and the lambda can append to it although its
  // own captures are const.
  auto handles = std::make_shared<std::vector<std::string>>();
  return [version, files = std::move(files), folders = std::move(folders),
          handles](const AgentRequest& request) -> std::optional<AgentResponse> {
    const auto missing = AgentResponse::error("No such file or directory");
    if (request.value.index() == 0) return AgentResponse::pong(version);
    if (const auto* stat = std::get_if<AgentRequest::Stat>(&request.value)) {
      if (folders.contains(stat->path)) return AgentResponse::pathKind(true, 0);
      auto file = files.find(stat->path);
      return file == files.end() ? missing : AgentResponse::pathKind(false, int64_t(file->second.size()));
    }
    if (const auto* open = std::get_if<AgentRequest::Open>(&request.value)) {
      auto file = files.find(open->path);
      if (file == files.end()) return missing;
      handles->push_back(open->path);
      // A handle is an index into the list: the first open gets 0, the next 1, even for the same
      // path. Close removes nothing, so later handles keep their numbers.
      return AgentResponse::opened(int64_t(handles->size() - 1), int64_t(file->second.size()), "identity");
    }
    if (const auto* read = std::get_if<AgentRequest::ReadRange>(&request.value)) {
      if (read->handle < 0 || size_t(read->handle) >= handles->size()) return missing;
      const std::string& content = files.at((*handles)[size_t(read->handle)]);
      // substr throws for a start past the end, so it is clamped. With 10 bytes of content, start
      // 8 and length 5 give 2 bytes, and start 20 gives none.
      const size_t start = std::min(size_t(read->start), content.size());
      const std::string slice = content.substr(start, size_t(read->length));
      return AgentResponse::bytes(Base64::encode({reinterpret_cast<const uint8_t*>(slice.data()), slice.size()}));
    }
    if (const auto* list = std::get_if<AgentRequest::List>(&request.value)) {
      std::vector<RemoteDirectoryEntry> entries;
      const std::string prefix = list->path.ends_with('/') ? list->path : list->path + "/";
      // Only direct children are listed: for "/a", "/a/b" appears as "b" while "/a/c/d" is
      // skipped. A folder without such files gives an empty listing, not an error.
      for (const auto& [path, content] : files)
        if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
          entries.push_back({path.substr(prefix.size()), false});
      return AgentResponse::listing(std::move(entries));
    }
    if (std::get_if<AgentRequest::Close>(&request.value)) return AgentResponse::ok();
    return AgentResponse::error("not played by this test");
  };
}

}  // namespace quarn::test
