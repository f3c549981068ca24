#pragma once
// The application's one entry point for remote work. It turns an ssh URL, or the host and path the
// user types into "Connect to Host", into an opened remote document or remote folder; keeps the
// connections that opened something in a pool, so further files of the same host reuse them;
// ends a connection once the last window that used it closes; and shows the two remote alerts.
// It owns no window: documents and folders open through closures the document controller gives
// it, and the dialog and alerts go to the active window's prompter.
//
// Main thread. The slow steps (starting ssh and the agent, asking whether the path is a folder,
// opening the file) run on the global pool; their results come back on the main queue, where a
// result overtaken by a newer attempt on the same connection, a release or the coordinator's end
// is dropped: the attempt is disconnected and a file the agent opened is closed on the host.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Remote/RemoteDocumentContext.h"
#include "platform/WindowPrompter.h"

namespace quarn {

class RemoteSessionCoordinator : public std::enable_shared_from_this<RemoteSessionCoordinator> {
 public:
  enum class Outcome { openedDocument, openedFolder, failed, cancelled, folderNeedsAgent };
  // Called once per operation, on the main thread.
  using Completion = std::function<void(Outcome)>;

  struct Message {
    std::string title;
    std::string body;
    friend bool operator==(const Message&, const Message&) = default;
  };

  // The active window as the disconnect command sees it: its remote document, and how to close it
  // (after its usual question about unsaved changes).
  struct ActiveDocument {
    std::optional<RemoteDocumentContext> remote;
    std::function<void()> performClose;
  };

  static constexpr const char* kConnectTitle = "Connect to Host";
  static constexpr const char* kConnectInformative =
      "Opens a file on a remote host over your ssh (keys, config, known_hosts). No passwords are stored.";
  static constexpr const char* kHostPlaceholder = "user@host";
  static constexpr const char* kPathPlaceholder = "/absolute/path/on/host";

  RemoteSessionCoordinator();
  virtual ~RemoteSessionCoordinator();
  RemoteSessionCoordinator(const RemoteSessionCoordinator&) = delete;
  RemoteSessionCoordinator& operator=(const RemoteSessionCoordinator&) = delete;

  // Opens the file at an ssh URL through a pooled connection of its host (one whose link is not
  // known to be lost), else through a new connection. No alert on any road.
  virtual void openFile(const std::filesystem::path& url, Completion onComplete = {});
  // A new connection of its own to the host; the path opens as a document, or as a folder when it
  // is one (which needs the agent).
  void connect(const std::string& host, const std::string& path, Completion onComplete = {});
  // A window that used the connection closed; unless it is still in use, the connection ends and
  // leaves the pool.
  virtual void release(const std::shared_ptr<ConnectionCoordinator>& connection, bool stillInUse);
  // "Connect to Host": asks for a host and a path, connects, and shows what failed.
  virtual void connectRemote();
  // Closes the active window when it shows a remote document.
  virtual void disconnectActiveDocument();

  static Message connectErrorMessage(const std::string& host);
  // The host answered but could not open the file: its own words (the agent's error, or
  // "cannot open <path>" without the agent).
  static Message openErrorMessage(const std::string& host, const std::string& path, const std::string& error);
  static Message folderNeedsAgentMessage(const std::string& host, const std::string& path);
  // The "Connect to Host" dialog offering the host aliases.
  static PairPromptRequest connectPrompt(std::vector<std::string> hosts);
  // Both entries without the blanks (spaces and tabs, not line breaks) at their ends; nothing when
  // either is then empty.
  static std::optional<std::pair<std::string, std::string>> hostAndPath(const std::string& host,
                                                                        const std::string& path);

  // Wired by the document controller; each holds it weakly and does nothing once it is gone.
  std::function<std::optional<ActiveDocument>()> activeDocument;
  std::function<void(std::shared_ptr<ContentProvider>, const RemoteDocumentContext&)> openDocument;
  std::function<void(const std::filesystem::path&, std::shared_ptr<DirectoryLister>)> openFolder;
  // Where the dialog and alerts show; nothing shows nothing.
  std::function<WindowPrompter*()> prompter;
  // A new connection to a host: by default over /usr/bin/ssh, starting "quarn" on the host.
  std::function<std::shared_ptr<ConnectionCoordinator>(const std::string& host)> makeConnection;
  // The aliases the dialog offers: by default those of the user's ssh configuration.
  std::function<std::vector<std::string>()> hostSuggestions;

  // The pool, in the order connections joined it.
  const std::vector<std::shared_ptr<ConnectionCoordinator>>& connections() const { return connections_; }
  // Connections whose connect is still running.
  size_t runningAttempts() const { return attempts_.size(); }
  const std::optional<std::string>& lastLaunchError() const { return lastLaunchError_; }
  // Why the last connection that was made could not open its file; cleared by each connect.
  const std::optional<std::string>& lastOpenError() const { return lastOpenError_; }

 private:
  bool isPooled(const ConnectionCoordinator* connection) const;
  void pool(const std::shared_ptr<ConnectionCoordinator>& connection);
  // The attempt is still this connection's current one: it is no longer running, and true.
  bool takeAttempt(const ConnectionCoordinator& connection, const std::string& attempt);
  RemoteDocumentContext contextFor(const std::shared_ptr<ConnectionCoordinator>& connection,
                                   const std::string& path) const;
  void presentConnectError(const std::string& host, const std::string& path);
  void presentFolderNeedsAgent(const std::string& host, const std::string& path);

  std::vector<std::shared_ptr<ConnectionCoordinator>> connections_;
  // The attempt of each connection whose connect runs, by the connection's identity.
  std::map<const ConnectionCoordinator*, std::string> attempts_;
  std::optional<std::string> lastLaunchError_;
  std::optional<std::string> lastOpenError_;
};

}  // namespace quarn
