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

  friend bool operator==(const RemoteDocumentContext&, const RemoteDocumentContext&) = default;
};

}  // namespace quarn
