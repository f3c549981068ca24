#pragma once
// A document that lives on a remote host, in its window: installing the provider the remote
// sessions opened, named after the host and the path, the lens chosen as for a local file of that
// name; and, when a page read shows that another program changed the file on the host, following
// a file that only grew as a local one is followed, or saying so and opening it again. Saving it
// back is RemoteSaveFlow's. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"
#include "Remote/RemoteDocumentContext.h"

namespace quarn {

class ContentProvider;
class DefaultsStore;
class DocumentPerfMetrics;
class PieceTableBuffer;
class DocumentSession;
class WindowPrompter;

// How a remote document is named in its window.
struct RemoteDocumentTitles {
  // host + ": " + path.
  std::string windowTitle;
  // host + ": " + the path's last component.
  std::string tabTitle;
  // The last component, "ssh · " + host as its folder, and the path for its language and lens.
  DocumentIdentity identity;

  friend bool operator==(const RemoteDocumentTitles&, const RemoteDocumentTitles&) = default;
};

// What the flow needs of its window.
class RemoteDocumentHost {
 public:
  virtual ~RemoteDocumentHost() = default;
  virtual DocumentPerfMetrics& openMetrics() = 0;
  // Makes the buffer over the provider (unless one is given) and installs it as the window's
  // document of that remote context, named by the titles. Throws when the buffer cannot be made;
  // nothing changes then.
  virtual void installRemoteDocument(const std::shared_ptr<ContentProvider>& provider,
                                     const RemoteDocumentContext& context, const RemoteDocumentTitles& titles,
                                     std::shared_ptr<PieceTableBuffer> prepared = nullptr) = 0;
  virtual void presentOpenFailure(const std::filesystem::path& url, const std::string& message) = 0;
  // The window's document, and the remote file it stands for (none for a document of this machine).
  virtual const DocumentSession& shownSession() const = 0;
  virtual std::optional<RemoteDocumentContext> shownRemote() const = 0;
  virtual bool isDirty() const = 0;
  // The undo history's revision; nothing before the document takes edits.
  virtual std::optional<int64_t> editRevision() const = 0;
  // Runs the action once what the user did before it that still waits for the document is in, at
  // once when nothing waits: input that waits is unsaved work, applied before the host's file is
  // followed or read again.
  virtual void afterWaitingInput(std::function<void()> action) = 0;
  virtual WindowPrompter& prompter() = 0;
  // Where the settings are kept; nothing keeps none.
  virtual DefaultsStore* settings() const = 0;
  // Runs `install`, which replaces the document by its file read again, keeping the lens the user
  // reads in and the place there, as a reload of a file of this machine does.
  virtual void rereadKeepingPlace(const std::function<void()>& install) = 0;
  // The banner says the message and offers Reload, which runs `reload`, and Dismiss; the header
  // follows the document, which takes no edits now.
  virtual void showHostFileChange(const std::string& message, std::function<void()> reload) = 0;
};

class RemoteDocumentFlow {
 public:
  explicit RemoteDocumentFlow(RemoteDocumentHost& host) : host_(host) {}
  RemoteDocumentFlow(const RemoteDocumentFlow&) = delete;
  RemoteDocumentFlow& operator=(const RemoteDocumentFlow&) = delete;

  static RemoteDocumentTitles titles(const RemoteDocumentContext& context);

  static constexpr const char* kChangedOnHostMessage =
      "This file changed on the host. Your edits are retained, but editing and saving are blocked. Reload to use "
      "the host's version.";

  // Installs the remote file; on failure "Could not open" names its path and the window keeps its
  // document and its open depth.
  // A buffer prepared over the provider is installed as it is.
  void openRemote(const std::shared_ptr<ContentProvider>& provider, const RemoteDocumentContext& context,
                  std::shared_ptr<PieceTableBuffer> prepared = nullptr);
  // Listens to the document's file on the host: once a read finds that it is no longer the file
  // opened, a document without edits whose file only grew (and whose lines were all counted) takes
  // the longer file, as a local one does; otherwise the banner says the file changed on the host
  // and offers Reload. For every provider the document takes: an open, and a save's re-base.
  void followHostFile();
  // Whether the document's file was found changed on the host.
  bool isHostFileReplaced() const;
  // Opens the host's file again, off the interface thread, and installs it in its turn; asks first
  // when the document has unsaved changes, and again when it was edited while the file was read. A
  // document replaced meanwhile takes nothing; a failure says so.
  void reloadFromHost();

 private:
  void hostFileReplaced(const std::weak_ptr<ContentProvider>& replaced);
  // Opens the longer file off the interface thread and, when the bytes before the old end stayed,
  // installs it, its line index going on from there; the lens and the place read stay. When they
  // did not (the file was written over), or the file cannot be opened or changed again meanwhile,
  // the banner says so.
  void followGrowth();
  void sayChanged();
  // The discard question before the host's file replaces the document's edits.
  bool confirmDiscard(const RemoteDocumentContext& context);

  RemoteDocumentHost& host_;
  // Reports and answers that arrive after the flow is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
