#pragma once
// What a window keeps of a document opened from a host.
#include <memory>
#include <string>

#include "Remote/ConnectionCoordinator.h"

namespace quarn {

// Where a remote document lives.
struct RemoteDocumentContext {
  std::shared_ptr<ConnectionCoordinator> coordinator;
  // The file's path on the host.
  std::string path;
  RemoteMode mode = RemoteMode::agent;
  std::string host;

  // The path's last component; a path of slashes only is its own name.
  std::string name() const {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    const size_t slash = path.find_last_of('/', end);
    const size_t from = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(from, end + 1 - from);
  }

  friend bool operator==(const RemoteDocumentContext&, const RemoteDocumentContext&) = default;
};

}  // namespace quarn
