#pragma once
// The connection to one host. It decides how the host is reached: through the agent (this program
// started with --agent on the host), through plain ssh commands when no agent answers, or not at
// all; then it opens providers for paths on the host in that mode, tells folders from files, hands
// out a lister of the host's folders and disconnects.
//
// Every attempt carries a generation; a result computed for a generation that is no longer the
// current one is never applied: its transport is closed and its file closed on the host. So the
// remote sessions can start, abandon and release attempts from the main thread while the slow
// work (starting ssh, waiting for the agent) runs on the pool. The lock guards only the fields: no
// process starts, no request goes out and no transport closes while it is held.
//
// All ssh work goes through four closures with defaults, so the logic does not depend on how
// processes are started. `host()` and `openProvider` are what a remote document holds on to; they
// are virtual so a test can stand in a host of its own.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Model/ContentProvider.h"
#include "Storage/DirectoryLister.h"

namespace quarn {

class AgentTransport;

// How a host is reached: the agent runs on it, plain ssh commands without an agent, or not at all.
enum class RemoteMode { agent, sshOnly, unreachable };

class ConnectionCoordinator {
 public:
  enum class State { disconnected, connected, offline };

  // Starts the agent on the host (host, agent path); throws when ssh cannot be started.
  using MakeTransport = std::function<std::shared_ptr<AgentTransport>(const std::string&, const std::string&)>;
  // Whether plain ssh to the host works.
  using ProbeSSH = std::function<bool(const std::string& host)>;
  // Opens a path without the agent; nothing when it cannot.
  using MakeFallbackProvider =
      std::function<std::shared_ptr<ContentProvider>(const std::string& host, const std::string& path)>;
  // Whether a path is a folder, asked without the agent; nothing when it cannot tell.
  using ProbeDirectory = std::function<std::optional<bool>(const std::string& host, const std::string& path)>;

  struct Closures {
    MakeTransport makeTransport;
    ProbeSSH probeSSH;
    MakeFallbackProvider makeFallbackProvider;
    ProbeDirectory probeDirectory;
  };

  static constexpr const char* kDefaultAgentPath = "quarn";
  static constexpr const char* kLaunchErrorPrefix = "Could not launch SSH: ";
  static constexpr const char* kFolderMarker = "quarn-dir";
  static constexpr const char* kFileMarker = "quarn-file";

  // The closures over an ssh executable: the agent started through it; the plain probe, the
  // folder probe and the files read without the agent (64 KiB pages, 64 kept) through
  // SSHByteProvider.
  static Closures sshClosures(const std::string& sshExecutable);

  // A closure left empty gets its default, the one of sshClosures over /usr/bin/ssh.
  explicit ConnectionCoordinator(std::string host = {}, std::string remoteAgentPath = kDefaultAgentPath,
                                 Closures closures = {});
  virtual ~ConnectionCoordinator();
  ConnectionCoordinator(const ConnectionCoordinator&) = delete;
  ConnectionCoordinator& operator=(const ConnectionCoordinator&) = delete;

  // The host as the user named it, handed to ssh as it is.
  virtual std::string host() const { return host_; }
  const std::string& remoteAgentPath() const { return remoteAgentPath_; }

  // A new generation: the old connection (and a running attempt's transport) is closed.
  std::string beginConnectionAttempt();
  // Tries the agent, then plain ssh; true when connected for that generation (a new one without).
  // Blocks for as long as ssh and the agent take: off the main thread.
  bool connect(std::optional<std::string> generation = std::nullopt);
  // True for a folder, false for anything else that exists, nothing when it cannot tell. Blocks.
  std::optional<bool> isDirectory(const std::string& path);
  // The host's folders through the agent; nothing without it.
  std::shared_ptr<DirectoryLister> directoryLister();
  // A new provider of the path in the current mode, usable from any thread; nothing when the
  // connection is down, stale or in another mode than the required one. Blocks for up to an agent
  // round trip (30 s): off the main thread.
  virtual std::shared_ptr<ContentProvider> openProvider(const std::string& path,
                                                        std::optional<RemoteMode> requiredMode);
  // With a generation only while it is the current one; without, always.
  void disconnect(std::optional<std::string> ifGeneration = std::nullopt);

  // Each read under the lock on its own.
  State state() const;
  RemoteMode mode() const;
  std::string generation() const;
  std::optional<std::string> launchError() const;
  // Connected through an agent whose link has since closed (the host went away, the agent ended):
  // nothing more can be opened through it.
  bool hasClosedTransport() const;

  // Told of state changes, outside the lock.
  void setStateObserver(std::function<void(State)> observer);

 private:
  bool finishConnect(const std::string& generation, RemoteMode mode, std::shared_ptr<AgentTransport> transport);
  // The generation is still the current one.
  bool isCurrent(const std::string& generation) const;
  void notify(State state);

  const std::string host_;
  const std::string remoteAgentPath_;
  const Closures closures_;

  mutable std::mutex lifecycleLock_;
  State stateValue_ = State::disconnected;
  std::shared_ptr<AgentTransport> transportValue_;
  std::shared_ptr<AgentTransport> candidateValue_;
  std::string generationValue_;
  RemoteMode modeValue_ = RemoteMode::unreachable;
  std::optional<std::string> launchErrorValue_;
  std::function<void(State)> stateObserver_;
};

}  // namespace quarn
