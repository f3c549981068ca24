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
#include "Model/SaveSegment.h"
#include "Storage/DirectoryLister.h"

namespace quarn {

class AgentTransport;
class HostFileSaving;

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

  // How long the agent's first answer is waited for, in seconds (the transport's ping limit); set
  // before connecting.
  double pingTimeout;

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
  // connection is down, stale or in another mode than the required one, with why the host could
  // not open the file in `whyNot` (the agent's own words, "cannot open <path>" without one; left
  // alone when no host was asked). Blocks for up to an agent round trip (30 s): off the main
  // thread.
  virtual std::shared_ptr<ContentProvider> openProvider(const std::string& path, std::optional<RemoteMode> requiredMode,
                                                        std::string* whyNot = nullptr);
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
  // The link is known to be gone: marked lost (state `offline`), or its agent link has closed.
  bool isLost() const;
  // A connected link was found gone (a save's request or upload ended with the connection): the
  // state becomes `offline` and the observer is told. Nothing opens through it until a connect.
  void markLost();
  // Connects anew unless connected with a live link; true when connected afterwards, else the
  // link stays marked lost. One at a time: a caller that finds the link made again by another
  // uses it. Blocks like connect.
  bool reconnectIfLost();

  // A save whose link could not be made again; nothing was sent.
  static constexpr const char* kNotReconnected = "Could not connect to the host again. Nothing was saved.";
  // Writes a save plan of a file this connection opened through the agent over the path on the
  // host: through the file's own handle while its link lives. Once that link is gone the
  // connection is made anew and the path opened again, and the plan (ranges of the file as it was
  // opened) is written through the new handle only when the file there is still that one (same
  // identity and size); otherwise it is refused with the agent's words. Throws
  // RemoteSaver::SaveError; a link lost before the answer marks the connection lost and throws
  // with kind linkLost. Blocks: off the main thread.
  int64_t saveOpenedFile(const std::shared_ptr<HostFileSaving>& file, const std::vector<SaveSegment>& plan,
                         const std::string& path);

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

  // Held through a whole reconnect, so two saves on a lost link make one connection.
  std::mutex reconnectLock_;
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
