/*
 * Finds a way to reach one host, the agent first and plain ssh second, and opens paths through
 * whichever answered. An attempt replaces the generation, does its slow work without
 * lifecycleLock_ and checks the generation again before it stores a result. transportValue_ holds
 * the accepted link and candidateValue_ the one still being pinged, so an abandoned attempt can be
 * closed from another thread. Methods that talk to the host copy the fields they need in one
 * locked step and then work on the copies. A save on a dead link runs through reconnectIfLost,
 * connect and openProvider before it writes.
 */
#include "Remote/ConnectionCoordinator.h"

#include <algorithm>
#include <utility>

#include "Encoding/UTF8Decoding.h"
#include "Remote/AgentCore.h"
#include "Remote/AgentTransport.h"
#include "Remote/HostFileSaving.h"
#include "Remote/RemoteContentProvider.h"
#include "Remote/RemoteDirectoryLister.h"
#include "Remote/RemoteSaver.h"
#include "Remote/SSHByteProvider.h"
#include "Remote/SSHClient.h"
#include "platform/UUID.h"

namespace quarn {

namespace {


// Fills each empty closure separately, so a caller may replace one and keep the others. Building
// the defaults starts no process; they only capture the executable's path.
ConnectionCoordinator::Closures withDefaults(ConnectionCoordinator::Closures closures) {
  ConnectionCoordinator::Closures defaults = ConnectionCoordinator::sshClosures(SSHClient::kExecutable);
  if (!closures.makeTransport) closures.makeTransport = std::move(defaults.makeTransport);
  if (!closures.probeSSH) closures.probeSSH = std::move(defaults.probeSSH);
  if (!closures.makeFallbackProvider) closures.makeFallbackProvider = std::move(defaults.makeFallbackProvider);
  if (!closures.probeDirectory) closures.probeDirectory = std::move(defaults.probeDirectory);
  return closures;
}

// Enough for the byte-order mark and the lens's sample.
constexpr uint64_t kFirstBytes = 8192;

// Skips null entries, because callers pass whatever the fields held. Call it with lifecycleLock_
// released.
void closeAll(std::initializer_list<std::shared_ptr<AgentTransport>> transports) {
  for (const auto& transport : transports)
    if (transport) transport->close();
}

}  // namespace

// The lambdas capture the path by value, since they outlive this call and its reference parameter.
ConnectionCoordinator::Closures ConnectionCoordinator::sshClosures(const std::string& sshExecutable) {
  Closures closures;
  closures.makeTransport = [sshExecutable](const std::string& host, const std::string& agentPath) {
    return AgentTransport::launch(host, agentPath, sshExecutable);
  };
  closures.probeSSH = [sshExecutable](const std::string& host) {
    // Only the presence of a result counts: an empty output is still a yes.
    return SSHByteProvider::spawnSSH(AgentTransport::sshProbeArguments(host), sshExecutable).has_value();
  };
  closures.makeFallbackProvider = [sshExecutable](const std::string& host,
                                                  const std::string& path) -> std::shared_ptr<ContentProvider> {
    return SSHByteProvider::make(host, path, SSHByteProvider::kPageSize, SSHByteProvider::kMaxPages,
                                 SSHByteProvider::runner(sshExecutable));
  };
  closures.probeDirectory = [sshExecutable](const std::string& host, const std::string& path) -> std::optional<bool> {
    // The host's shell parses this line, hence the quoted path. One of the two words is echoed
    // depending on the test, so the answer travels in the output and no result at all stays
    // distinct from "not a folder".
    std::optional<Bytes> output = SSHByteProvider::spawnSSH(
        SSHClient::commandArguments(host, "test -d " + SSHClient::shellQuoted(path) + " && echo " + kFolderMarker +
                                              " || echo " + kFileMarker),
        sshExecutable);
    if (!output) return std::nullopt;
    const std::string text = decodeUTF8Replacing(*output);
    // Searched for rather than compared, so a trailing newline or other text around the word does
    // no harm. Output with neither word gives no answer.
    if (text.find(kFolderMarker) != std::string::npos) return true;
    if (text.find(kFileMarker) != std::string::npos) return false;
    return std::nullopt;
  };
  return closures;
}

// Opens no connection. The generation is set from the start, so isCurrent has a real value to
// compare with before the first attempt.
ConnectionCoordinator::ConnectionCoordinator(std::string host, std::string remoteAgentPath, Closures closures)
    : pingTimeout(AgentTransport::kPingTimeout),
      host_(std::move(host)),
      remoteAgentPath_(std::move(remoteAgentPath)),
      closures_(withDefaults(std::move(closures))),
      generationValue_(makeUUIDString()) {}

// Closes an accepted link as well as one still being tried; the observer is not told.
ConnectionCoordinator::~ConnectionCoordinator() { closeAll({transportValue_, candidateValue_}); }

// MARK: Reading the fields

ConnectionCoordinator::State ConnectionCoordinator::state() const {
  std::lock_guard lock(lifecycleLock_);
  return stateValue_;
}

RemoteMode ConnectionCoordinator::mode() const {
  std::lock_guard lock(lifecycleLock_);
  return modeValue_;
}

std::string ConnectionCoordinator::generation() const {
  std::lock_guard lock(lifecycleLock_);
  return generationValue_;
}

std::optional<std::string> ConnectionCoordinator::launchError() const {
  std::lock_guard lock(lifecycleLock_);
  return launchErrorValue_;
}

// In ssh-only mode there is no standing link that could have closed, so the answer is false. An
// agent connection without a transport counts as closed.
bool ConnectionCoordinator::hasClosedTransport() const {
  std::shared_ptr<AgentTransport> transport;
  {
    std::lock_guard lock(lifecycleLock_);
    if (stateValue_ != State::connected || modeValue_ != RemoteMode::agent) return false;
    transport = transportValue_;
  }
  return !transport || transport->isClosed();
}

// The inner scope ends before hasClosedTransport, which takes the same non-recursive mutex and
// would deadlock.
bool ConnectionCoordinator::isLost() const {
  {
    std::lock_guard lock(lifecycleLock_);
    if (stateValue_ == State::offline) return true;
  }
  return hasClosedTransport();
}

bool ConnectionCoordinator::isCurrent(const std::string& generation) const {
  std::lock_guard lock(lifecycleLock_);
  return generationValue_ == generation;
}

void ConnectionCoordinator::setStateObserver(std::function<void(State)> observer) {
  std::lock_guard lock(lifecycleLock_);
  stateObserver_ = std::move(observer);
}

// Calls a copy of the observer with the lock released, so the observer may itself call state() or
// setStateObserver.
void ConnectionCoordinator::notify(State state) {
  std::function<void(State)> observer;
  {
    std::lock_guard lock(lifecycleLock_);
    observer = stateObserver_;
  }
  if (observer) observer(state);
}

// MARK: Attempts

std::string ConnectionCoordinator::beginConnectionAttempt() {
  std::string generation = makeUUIDString();
  std::shared_ptr<AgentTransport> transport, candidate;
  {
    std::lock_guard lock(lifecycleLock_);
    // Both links leave the fields in the same locked step that changes the generation, so no
    // reader sees the new generation with the old link. They are closed after the lock is
    // released.
    transport = std::exchange(transportValue_, nullptr);
    candidate = std::exchange(candidateValue_, nullptr);
    generationValue_ = generation;
    modeValue_ = RemoteMode::unreachable;
    stateValue_ = State::disconnected;
    launchErrorValue_.reset();
  }
  closeAll({transport, candidate});
  return generation;
}

// A caller that passes a generation has already called beginConnectionAttempt; if a newer attempt
// or a disconnect came since, this returns before ssh is started.
bool ConnectionCoordinator::connect(std::optional<std::string> given) {
  const std::string generation = given ? *given : beginConnectionAttempt();
  // ssh would read such a host as an option.
  if (!host_.empty() && host_.front() == '-') return false;
  if (!isCurrent(generation)) return false;

  std::shared_ptr<AgentTransport> transport;
  try {
    transport = closures_.makeTransport(host_, remoteAgentPath_);
  } catch (const std::exception& error) {
    std::lock_guard lock(lifecycleLock_);
    // A superseded attempt must not overwrite the error of a newer one. A failed launch ends the
    // attempt here, without the plain ssh probe.
    if (generationValue_ == generation) launchErrorValue_ = kLaunchErrorPrefix + std::string(error.what());
    return false;
  }
  {
    std::unique_lock lock(lifecycleLock_);
    // The generation may have changed while makeTransport ran. No field holds this transport yet,
    // so nobody else would close it.
    if (generationValue_ != generation) {
      lock.unlock();
      closeAll({transport});
      return false;
    }
    // From here on beginConnectionAttempt and disconnect can find this transport and close it
    // while the ping below is waiting.
    candidateValue_ = transport;
  }

  if (transport) {
    AgentResponse answer = transport->request(AgentRequest::ping(kAgentProtocolVersion), pingTimeout);
    const auto* pong = answer.as<AgentResponse::Pong>();
    // An older agent counts as no agent: if the protocol version were 3, a pong with 2 would fall
    // through to plain ssh, while 3 or 4 would be accepted.
    if (pong && pong->version >= kAgentProtocolVersion) return finishConnect(generation, RemoteMode::agent, transport);
    transport->close();
  }

  // Spares an abandoned attempt the ssh probe, which may block.
  if (!isCurrent(generation)) return false;
  if (closures_.probeSSH(host_)) return finishConnect(generation, RemoteMode::sshOnly, nullptr);
  std::lock_guard lock(lifecycleLock_);
  // Under a newer generation this field may already hold that attempt's transport, which must
  // stay.
  if (generationValue_ == generation) candidateValue_.reset();
  return false;
}

// The generation check and the writes share one locked section, so a reader never sees the
// connected state with an earlier mode or link. A refused transport is closed here; for plain ssh
// it is null and there is nothing to close.
bool ConnectionCoordinator::finishConnect(const std::string& generation, RemoteMode mode,
                                          std::shared_ptr<AgentTransport> transport) {
  bool accepted = false;
  {
    std::lock_guard lock(lifecycleLock_);
    if (generationValue_ == generation) {
      accepted = true;
      candidateValue_.reset();
      transportValue_ = transport;
      modeValue_ = mode;
      stateValue_ = State::connected;
    }
  }
  if (!accepted) {
    closeAll({transport});
    return false;
  }
  notify(State::connected);
  return true;
}

// Acts only on a connected state, so a second report of the same loss stays silent and a late one
// cannot turn a deliberate disconnect into a loss. Mode, generation and transport stay as they
// were.
void ConnectionCoordinator::markLost() {
  {
    std::lock_guard lock(lifecycleLock_);
    if (stateValue_ != State::connected) return;
    stateValue_ = State::offline;
  }
  notify(State::offline);
}

bool ConnectionCoordinator::reconnectIfLost() {
  std::lock_guard reconnecting(reconnectLock_);
  // Checked only once reconnectLock_ is held, so a waiting caller sees the result of the reconnect
  // before it. The state alone is not enough: it stays connected until someone reports the closed
  // link.
  if (state() == State::connected && !hasClosedTransport()) return true;
  if (connect()) return true;
  // Still gone: shown as lost, and the next save tries again.
  std::lock_guard lock(lifecycleLock_);
  // The failed attempt left the state disconnected. Any other state was set by someone else
  // meanwhile and is kept.
  if (stateValue_ == State::disconnected) stateValue_ = State::offline;
  return false;
}

int64_t ConnectionCoordinator::saveOpenedFile(const std::shared_ptr<HostFileSaving>& file,
                                              const std::vector<SaveSegment>& plan, const std::string& path) {
  using SaveError = RemoteSaver::SaveError;
  auto opened = std::dynamic_pointer_cast<RemoteContentProvider>(file);
  // Only a lost link changes the connection's state; the error itself reaches the caller unchanged
  // either way.
  const auto saveThrough = [&](HostFileSaving& through) {
    try {
      return through.saveOnHost(plan, path);
    } catch (const SaveError& error) {
      if (error.kind == SaveError::Kind::linkLost) markLost();
      throw;
    }
  };
  // A file that is not a RemoteContentProvider has no agent link to check and is saved directly.
  if (!opened || !opened->transport->isClosed()) return saveThrough(*file);

  // The handle died with its link. The plan names ranges of the file as it was opened, so it may
  // only go to a new handle of that same file.
  if (!reconnectIfLost()) throw SaveError::agentError(kNotReconnected);
  // Set beforehand because openProvider leaves the text alone when it asked no host, as when the
  // reconnect ended in ssh-only mode and the required agent mode is missing.
  std::string whyNot = "cannot open " + path;
  auto reopened = std::dynamic_pointer_cast<RemoteContentProvider>(openProvider(path, RemoteMode::agent, &whyNot));
  if (!reopened) throw SaveError::agentError(whyNot);
  // Closes the new handle on every way out, including the throw below and a failed save.
  struct Closing {
    std::shared_ptr<RemoteContentProvider> provider;
    ~Closing() { provider->closeOnHost(); }
  } closing{reopened};
  // A file opened at 100 bytes and now 120 long is refused: the plan's ranges would pick bytes
  // from other content.
  if (reopened->identity != opened->identity || reopened->totalBytes != opened->totalBytes) {
    throw SaveError::agentError(AgentCore::kChangedSinceOpened);
  }
  return saveThrough(*reopened);
}

// The new generation makes finishConnect refuse an attempt still running. The observer hears of it
// only when the state was not disconnected already.
void ConnectionCoordinator::disconnect(std::optional<std::string> ifGeneration) {
  State before;
  std::shared_ptr<AgentTransport> transport, candidate;
  {
    std::lock_guard lock(lifecycleLock_);
    if (ifGeneration && *ifGeneration != generationValue_) return;
    before = stateValue_;
    transport = std::exchange(transportValue_, nullptr);
    candidate = std::exchange(candidateValue_, nullptr);
    generationValue_ = makeUUIDString();
    modeValue_ = RemoteMode::unreachable;
    stateValue_ = State::disconnected;
  }
  closeAll({transport, candidate});
  if (before != State::disconnected) notify(State::disconnected);
}

// MARK: Paths on the host

std::optional<bool> ConnectionCoordinator::isDirectory(const std::string& path) {
  RemoteMode mode;
  std::shared_ptr<AgentTransport> transport;
  {
    std::lock_guard lock(lifecycleLock_);
    if (stateValue_ != State::connected) return std::nullopt;
    mode = modeValue_;
    transport = transportValue_;
  }
  switch (mode) {
    case RemoteMode::sshOnly: return closures_.probeDirectory(host_, path);
    case RemoteMode::unreachable: return std::nullopt;
    case RemoteMode::agent: break;
  }
  if (!transport) return std::nullopt;
  AgentResponse answer = transport->request(AgentRequest::stat(path), AgentTransport::kRequestTimeout);
  // Any other answer, an error included, means the kind of path is unknown, not that it is a file.
  if (const auto* kind = answer.as<AgentResponse::PathKind>()) return kind->isDirectory;
  return std::nullopt;
}

std::shared_ptr<DirectoryLister> ConnectionCoordinator::directoryLister() {
  std::shared_ptr<AgentTransport> transport;
  {
    std::lock_guard lock(lifecycleLock_);
    if (stateValue_ != State::connected || modeValue_ != RemoteMode::agent) return nullptr;
    transport = transportValue_;
  }
  if (!transport) return nullptr;
  // The lister shares ownership of the transport, so the object outlives a later disconnect,
  // though its link is closed by then.
  return std::make_shared<RemoteDirectoryLister>(host_, transport);
}

std::shared_ptr<ContentProvider> ConnectionCoordinator::openProvider(const std::string& path,
                                                                     std::optional<RemoteMode> requiredMode,
                                                                     std::string* whyNot) {
  State state;
  RemoteMode mode;
  std::shared_ptr<AgentTransport> transport;
  std::string generation;
  {
    std::lock_guard lock(lifecycleLock_);
    state = stateValue_;
    mode = modeValue_;
    transport = transportValue_;
    // Copied together with the link, so the check at the end can tell whether this link is still
    // the current one.
    generation = generationValue_;
  }
  if (state != State::connected || (requiredMode && *requiredMode != mode) || mode == RemoteMode::unreachable) {
    return nullptr;
  }

  const auto failed = [&](const std::string& why) -> std::shared_ptr<ContentProvider> {
    if (whyNot) *whyNot = why;
    return nullptr;
  };
  std::shared_ptr<ContentProvider> provider;
  if (mode == RemoteMode::sshOnly) {
    provider = closures_.makeFallbackProvider(host_, path);
    if (!provider) return failed("cannot open " + path);
  } else if (transport) {
    AgentResponse answer = transport->request(AgentRequest::open(path), AgentTransport::kRequestTimeout);
    const auto* opened = answer.as<AgentResponse::Opened>();
    if (!opened || opened->handle < 0) return failed(answer.errorMessage().value_or("cannot open " + path));
    if (opened->byteCount < 0) {
      // The host did open the file, so its handle has to be given back before the failure is
      // reported.
      transport->request(AgentRequest::close(opened->handle), AgentTransport::kRequestTimeout);
      return failed("cannot open " + path);
    }
    provider = RemoteContentProvider::make(transport, opened->handle, opened->identity, opened->byteCount);
  }
  if (!provider) return nullptr;
  // The window reads the first bytes at once (byte-order mark, the lens's sample): fetched here,
  // off the interface thread, they are waiting in the provider's cache.
  provider->bytes({0, std::min<uint64_t>(provider->byteCount(), kFirstBytes)});

  {
    std::lock_guard lock(lifecycleLock_);
    // Opening and the first read may have taken long; a provider of a replaced connection must not
    // be handed out.
    if (generationValue_ == generation && stateValue_ == State::connected) return provider;
  }
  // Disconnected or reconnected meanwhile: the host's file is closed, the provider dropped.
  if (auto onHost = std::dynamic_pointer_cast<HostFileSaving>(provider)) onHost->closeOnHost();
  return nullptr;
}

}  // namespace quarn
