#pragma once
// The connection to one host as the documents opened from it see it: the host name handed to ssh,
// and new providers for paths on the host in whatever mode the connection is in now.
#include <memory>
#include <optional>
#include <string>

#include "Model/ContentProvider.h"

namespace quarn {

// How a host is reached: the agent runs on it, plain ssh commands without an agent, or not at all.
enum class RemoteMode { agent, sshOnly, unreachable };

class ConnectionCoordinator {
 public:
  virtual ~ConnectionCoordinator() = default;
  // The host name given to ssh.
  virtual std::string host() const = 0;
  // A new provider of the path in the current mode (agent-backed or agent-less); nothing when the
  // connection is down or stale, or its mode is not the required one. Without a required mode
  // either is accepted. Main thread.
  virtual std::shared_ptr<ContentProvider> openProvider(const std::string& path,
                                                        std::optional<RemoteMode> requiredMode) = 0;
};

}  // namespace quarn
