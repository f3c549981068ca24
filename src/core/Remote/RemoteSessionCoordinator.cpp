/*
 * Runs each remote open in three steps: the main thread notes the attempt or generation it belongs
 * to, a background job makes the slow calls, and a main-queue step checks that note before it
 * touches the pool or calls out. The pool, the running attempts and the two stored error texts
 * therefore need no lock. A new connection enters the pool only once it has yielded a file or a
 * folder lister, and release takes it out. The dialog command feeds connect and turns its outcome
 * into an alert, using the error texts connect left behind.
 */
#include "Remote/RemoteSessionCoordinator.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Remote/HostFileSaving.h"
#include "Remote/RemoteURL.h"
#include "Remote/SSHConfig.h"
#include "platform/Dispatch.h"

namespace quarn {

namespace {

using Outcome = RemoteSessionCoordinator::Outcome;

// Callers may leave the completion out, and calling an empty std::function would throw.
void complete(const RemoteSessionCoordinator::Completion& completion, Outcome outcome) {
  if (completion) completion(outcome);
}

// A file the agent opened for a result nobody takes is closed on the host; one read without the
// agent is simply dropped.
void closeStale(const std::shared_ptr<ContentProvider>& provider) {
  // The cast gives null for a null provider too, so callers can pass the result of a failed open
  // without checking it.
  if (auto onHost = std::dynamic_pointer_cast<HostFileSaving>(provider)) onHost->closeOnHost();
}

// Tab and the space separators (Unicode's Zs), in UTF-8.
constexpr std::array<std::string_view, 18> kBlanks = {
    " ",
    "\t",
    "\u00A0",
    "\u1680",
    "\u2000",
    "\u2001",
    "\u2002",
    "\u2003",
    "\u2004",
    "\u2005",
    "\u2006",
    "\u2007",
    "\u2008",
    "\u2009",
    "\u200A",
    "\u202F",
    "\u205F",
    "\u3000",
};

// Repeats whole passes over the table until one removes nothing, because blanks can be mixed. With
// a no-break space followed by a plain space in front, the first pass tries the plain space too
// early, then removes the no-break space; the second pass removes the plain one. Comparing whole
// UTF-8 sequences keeps a character from being cut in half.
std::string trimmedBlanks(std::string_view text) {
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::string_view blank : kBlanks) {
      if (text.starts_with(blank)) {
        text.remove_prefix(blank.size());
        trimmed = true;
      }
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return std::string(text);
}

}  // namespace

RemoteSessionCoordinator::RemoteSessionCoordinator()
    : makeConnection([](const std::string& host) { return std::make_shared<ConnectionCoordinator>(host); }),
      hostSuggestions([] { return SSHConfig::userHosts(); }) {}

RemoteSessionCoordinator::~RemoteSessionCoordinator() = default;

// MARK: Texts

RemoteSessionCoordinator::Message RemoteSessionCoordinator::connectErrorMessage(const std::string& host) {
  return {"Couldn’t connect to " + host,
          "Check that `ssh " + host + "` works in a terminal and that `quarn --agent` is on its PATH.\n\n" +
              "Quarn connects through your ssh using key authentication (keys, ssh-agent, " +
              "~/.ssh/config) — it can’t answer an interactive password prompt. For a " +
              "password-only host, open an ssh session to it first (to prime ControlMaster) " +
              "or set up key authentication."};
}

RemoteSessionCoordinator::Message RemoteSessionCoordinator::openErrorMessage(const std::string& host,
                                                                             const std::string& path,
                                                                             const std::string& error) {
  return {"Couldn’t open " + path + " on " + host, error};
}

RemoteSessionCoordinator::Message RemoteSessionCoordinator::folderNeedsAgentMessage(const std::string& host,
                                                                                    const std::string& path) {
  return {"Can’t browse " + path + " on " + host,
          "Quarn connected, but " + host + " doesn’t have the Quarn agent installed — " +
              "and browsing folders needs it.\n\nYou can still open a FILE on this host by " +
              "entering its full path. To browse folders, install the agent as `quarn` on the " + "host’s PATH."};
}

PairPromptRequest RemoteSessionCoordinator::connectPrompt(std::vector<std::string> hosts) {
  PairPromptRequest prompt;
  prompt.alert = {AlertRequest::Style::informational, kConnectTitle, kConnectInformative, {"Connect", "Cancel"}};
  prompt.suggestions = std::move(hosts);
  prompt.firstPlaceholder = kHostPlaceholder;
  prompt.secondPlaceholder = kPathPlaceholder;
  prompt.width = 320;
  prompt.firstHeight = 26;
  prompt.secondHeight = 24;
  return prompt;
}

std::optional<std::pair<std::string, std::string>> RemoteSessionCoordinator::hostAndPath(const std::string& host,
                                                                                         const std::string& path) {
  std::string trimmedHost = trimmedBlanks(host);
  std::string trimmedPath = trimmedBlanks(path);
  // Tested after trimming, so a host of " web " with a path of two spaces gives nothing, just like
  // an empty path.
  if (trimmedHost.empty() || trimmedPath.empty()) return std::nullopt;
  return std::pair(std::move(trimmedHost), std::move(trimmedPath));
}

// MARK: The pool

bool RemoteSessionCoordinator::isPooled(const ConnectionCoordinator* connection) const {
  // Compares identity, not host names, since the pool can hold several connections to one host.
  return std::any_of(connections_.begin(), connections_.end(),
                     [connection](const auto& pooled) { return pooled.get() == connection; });
}

void RemoteSessionCoordinator::pool(const std::shared_ptr<ConnectionCoordinator>& connection) {
  connections_.push_back(connection);
}

RemoteDocumentContext RemoteSessionCoordinator::contextFor(const std::shared_ptr<ConnectionCoordinator>& connection,
                                                           const std::string& path) const {
  // Mode and host are read at the time of the call, so this is used only after the connection has
  // been found connected.
  return {connection, path, connection->mode(), connection->host()};
}

// Fails when release has erased the entry, when another attempt was recorded over it, or when the
// connection itself has moved to another generation. Success erases the entry, so one attempt can
// be taken only once; failure leaves the table as it is, since the entry may belong to a newer
// attempt.
bool RemoteSessionCoordinator::takeAttempt(const ConnectionCoordinator& connection, const std::string& attempt) {
  auto running = attempts_.find(&connection);
  if (running == attempts_.end() || running->second != attempt || connection.generation() != attempt) return false;
  attempts_.erase(running);
  return true;
}

void RemoteSessionCoordinator::release(const std::shared_ptr<ConnectionCoordinator>& connection, bool stillInUse) {
  if (stillInUse || !connection) return;
  // With the entry gone, a connect result still on its way fails takeAttempt and is dropped as
  // cancelled.
  attempts_.erase(connection.get());
  connection->disconnect();
  std::erase_if(connections_, [&](const auto& pooled) { return pooled == connection; });
}

// MARK: Opening

void RemoteSessionCoordinator::openFile(const std::filesystem::path& url, Completion onComplete) {
  const std::optional<RemoteURL::Components> parts = RemoteURL::components(url);
  // This failure is reported before openFile returns; the other outcomes arrive later from the
  // main queue.
  if (!parts) return complete(onComplete, Outcome::failed);

  // A connection whose link is lost opens nothing more: the windows that hold it keep it until
  // they close (or their next Save makes it again), and this file gets a connection of its own.
  std::shared_ptr<ConnectionCoordinator> pooled;
  for (const auto& connection : connections_) {
    // Hosts are compared as exact text, so "me@web" and "web" do not share a connection. The first
    // match in pool order is taken.
    if (connection->host() == parts->host && !connection->isLost()) {
      pooled = connection;
      break;
    }
  }
  if (!pooled) return connect(parts->host, parts->path, std::move(onComplete));

  // Noted before the background work starts, so that the main-queue step can tell whether the
  // connection was restarted in between.
  const std::string generation = pooled->generation();
  std::weak_ptr<RemoteSessionCoordinator> weak = weak_from_this();
  // The job holds the connection strongly, which keeps it alive during the open, but the
  // coordinator weakly, so a slow host cannot prolong the coordinator's life.
  GlobalQueue::async([weak, pooled, path = parts->path, generation, onComplete = std::move(onComplete)] {
    std::shared_ptr<ContentProvider> provider = pooled->openProvider(path, std::nullopt);
    MainQueue::async([weak, pooled, path, generation, provider, onComplete] {
      std::shared_ptr<RemoteSessionCoordinator> self = weak.lock();
      // While the file was being opened, the coordinator may have gone, release may have removed
      // the connection, or the link may have been remade or lost. The test of self must stay
      // first, as the next one uses it.
      if (!self || !self->isPooled(pooled.get()) || pooled->generation() != generation ||
          pooled->state() != ConnectionCoordinator::State::connected) {
        closeStale(provider);
        return complete(onComplete, Outcome::cancelled);
      }
      // The connection stays pooled after a failed open, because other windows may be using it.
      if (!provider) return complete(onComplete, Outcome::failed);
      if (self->openDocument) self->openDocument(provider, self->contextFor(pooled, path));
      complete(onComplete, Outcome::openedDocument);
    });
  });
}

void RemoteSessionCoordinator::connect(const std::string& host, const std::string& path, Completion onComplete) {
  std::shared_ptr<ConnectionCoordinator> connection = makeConnection(host);
  const std::string attempt = connection->beginConnectionAttempt();
  // Recorded before the job is queued, so its result finds the entry. The key is a bare address,
  // which stays valid meanwhile because the job holds the connection.
  attempts_[connection.get()] = attempt;
  // Both are cleared so that an alert for this attempt cannot show the reason an earlier one
  // failed.
  lastLaunchError_.reset();
  lastOpenError_.reset();

  std::weak_ptr<RemoteSessionCoordinator> weak = weak_from_this();
  GlobalQueue::async([weak, connection, path, attempt, onComplete = std::move(onComplete)] {
    const bool connected = connection->connect(attempt);
    std::optional<bool> directory;
    std::shared_ptr<DirectoryLister> lister;
    std::shared_ptr<ContentProvider> provider;
    std::string whyNot;
    if (connected) {
      // The answer has three states: yes, no and unknown. Only a definite yes takes the folder
      // road; unknown is tried as a file, like no.
      directory = connection->isDirectory(path);
      if (directory == true) {
        lister = connection->directoryLister();
      } else {
        // The reason goes into a local that is copied to the main queue, since lastOpenError_ must
        // not be written from this thread.
        provider = connection->openProvider(path, std::nullopt, &whyNot);
      }
    }
    MainQueue::async([weak, connection, path, attempt, connected, directory, lister, provider, whyNot, onComplete] {
      std::shared_ptr<RemoteSessionCoordinator> self = weak.lock();
      // Must precede every other use of the result: it settles whether the attempt still counts
      // and, if so, ends its entry among the running ones.
      if (!self || !self->takeAttempt(*connection, attempt)) {
        connection->disconnect(attempt);
        closeStale(provider);
        return complete(onComplete, Outcome::cancelled);
      }
      // The state is read again because the link can fail between the background job's success and
      // this step.
      if (!connected || connection->state() != ConnectionCoordinator::State::connected) {
        self->lastLaunchError_ = connection->launchError();
        return complete(onComplete, Outcome::failed);
      }
      if (directory != true) {
        if (!provider) {
          connection->disconnect(attempt);
          // An empty reason leaves lastOpenError_ unset, and the alert then falls back to the
          // advice on connecting.
          if (!whyNot.empty()) self->lastOpenError_ = whyNot;
          return complete(onComplete, Outcome::failed);
        }
        // Pooled before the closure runs, so that a further file of this host opened from within
        // it already finds the connection.
        self->pool(connection);
        if (self->openDocument) self->openDocument(provider, self->contextFor(connection, path));
        return complete(onComplete, Outcome::openedDocument);
      }
      // No lister leaves the URL empty, so a folder that cannot be listed ends below as
      // folderNeedsAgent, with the connection ended and never pooled.
      std::optional<std::filesystem::path> url = lister ? RemoteURL::url(connection->host(), path) : std::nullopt;
      if (!url) {
        connection->disconnect(attempt);
        return complete(onComplete, Outcome::folderNeedsAgent);
      }
      self->pool(connection);
      if (self->openFolder) self->openFolder(*url, lister);
      complete(onComplete, Outcome::openedFolder);
    });
  });
}

// MARK: The commands

void RemoteSessionCoordinator::connectRemote() {
  WindowPrompter* shown = prompter ? prompter() : nullptr;
  if (!shown) return;
  std::weak_ptr<RemoteSessionCoordinator> weak = weak_from_this();
  shown->presentPairPrompt(
      connectPrompt(hostSuggestions ? hostSuggestions() : std::vector<std::string>{}),
      [weak](std::optional<std::pair<std::string, std::string>> entries) {
        std::shared_ptr<RemoteSessionCoordinator> self = weak.lock();
        // A dismissed dialog, like a blank host or path below, ends the command without an alert.
        if (!self || !entries) return;
        std::optional<std::pair<std::string, std::string>> target = hostAndPath(entries->first, entries->second);
        if (!target) return;
        self->connect(target->first, target->second, [weak, host = target->first, path = target->second](Outcome outcome) {
          // Locked afresh, because this runs after the background work and connect calls its
          // completion even when the coordinator is gone. Opened and cancelled outcomes show
          // nothing.
          std::shared_ptr<RemoteSessionCoordinator> self = weak.lock();
          if (!self) return;
          if (outcome == Outcome::failed) self->presentConnectError(host, path);
          if (outcome == Outcome::folderNeedsAgent) self->presentFolderNeedsAgent(host, path);
        });
      });
}

void RemoteSessionCoordinator::presentConnectError(const std::string& host, const std::string& path) {
  WindowPrompter* shown = prompter ? prompter() : nullptr;
  if (!shown) return;
  // ssh and the host worked: their own answer says more than advice on making them work.
  if (lastOpenError_) {
    const Message message = openErrorMessage(host, path, *lastOpenError_);
    return shown->presentAlert({AlertRequest::Style::warning, message.title, message.body, {}}, {});
  }
  const Message message = connectErrorMessage(host);
  // The launch error, when there is one, goes above the general advice with a blank line between
  // them.
  const std::string body = lastLaunchError_ ? *lastLaunchError_ + "\n\n" + message.body : message.body;
  shown->presentAlert({AlertRequest::Style::warning, message.title, body, {}}, {});
}

void RemoteSessionCoordinator::presentFolderNeedsAgent(const std::string& host, const std::string& path) {
  WindowPrompter* shown = prompter ? prompter() : nullptr;
  if (!shown) return;
  const Message message = folderNeedsAgentMessage(host, path);
  shown->presentAlert({AlertRequest::Style::informational, message.title, message.body, {}}, {});
}

void RemoteSessionCoordinator::disconnectActiveDocument() {
  if (!activeDocument) return;
  std::optional<ActiveDocument> active = activeDocument();
  if (!active || !active->remote) return;
  active = activeDocument();
  // Only asks the window to close. The connection is not ended here, because the user may keep the
  // window open and other windows may share the connection; that is left to release.
  if (active && active->performClose) active->performClose();
}

}  // namespace quarn
