#pragma once
// Carries out the saves of one document window once the window has chosen how to save: checks
// that the write is allowed, stops the watcher, writes the buffer's save plan through the savers,
// re-opens the document on the written file, re-bases the session onto it, removes the journal and
// restarts the watcher. It owns no interface; the window turns the outcomes into alerts.
//
// Writing and re-opening are two phases, and a write is never repeated: when the bytes are written
// but the re-open fails, the coordinator keeps a pending save, locks the buffer and removes the
// journal, and the next Save only re-opens, and only while the file is exactly the one written.
// The pending save lapses by itself when the window installs another buffer.
//
// Everything runs on the main thread except the write itself (streaming, the agent's write, the
// staging and upload), which runs on the coordinator's serial queue over a snapshot of the
// document taken on the main thread, with the buffer locked against edits until the write is over,
// and the re-open of a remote file, which runs on the pool while the save is pending.
// Every operation delivers its outcome through its completion on the main queue, never before it
// returns. While a write runs, another save fails with "A save is already in progress.".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "App/DocumentSession.h"
#include "Persistence/FileIdentity.h"
#include "Persistence/JournalCoordinator.h"
#include "Remote/RemoteDocumentContext.h"
#include "Remote/RemoteUpload.h"
#include "platform/Dispatch.h"
#include "platform/QuarnError.h"

namespace quarn {

class PieceTableBuffer;

// What the window provides to its saves.
class DocumentSaveHost {
 public:
  virtual ~DocumentSaveHost() = default;
  // The user locked the document, or the session's file is anything but writable or unknown.
  virtual bool isDocumentWriteLocked() const = 0;
  // The undo history holds changes since the last save.
  virtual bool hasUnsavedChanges() const = 0;
  // Stops the watcher of external changes.
  virtual void stopWatching() = 0;
  // Watches the file again (poll interval 1 s); nothing only stops the watcher.
  virtual void startWatching(const std::optional<std::filesystem::path>& url) = 0;
  // Records the undo state as saved and refreshes the saved size in the status bar.
  virtual void markDocumentSaved() = 0;
};

struct DocumentSaveOutcome {
  enum class Kind { saved, failed, savedButNotRebaselined, refusedLengthChange, nothingToSave };
  Kind kind = Kind::nothingToSave;
  // saved: the file the document now belongs to, when that changed or the save adopted it.
  std::optional<std::filesystem::path> url;
  // failed: what the user is told. Nothing was written, or the write failed.
  std::string message;
  // saved, savedButNotRebaselined: the file was written but its folder could not be forced to
  // storage, so the save may not survive a crash.
  std::optional<std::string> warning;

  static DocumentSaveOutcome saved(std::optional<std::filesystem::path> url = std::nullopt) {
    return {Kind::saved, std::move(url), {}, {}};
  }
  static DocumentSaveOutcome failed(std::string message) { return {Kind::failed, {}, std::move(message), {}}; }
  static DocumentSaveOutcome savedButNotRebaselined() { return {Kind::savedButNotRebaselined, {}, {}, {}}; }
  static DocumentSaveOutcome refusedLengthChange() { return {Kind::refusedLengthChange, {}, {}, {}}; }
  static DocumentSaveOutcome nothingToSave() { return {}; }
  friend bool operator==(const DocumentSaveOutcome&, const DocumentSaveOutcome&) = default;
};

struct RemoteSaveOutcome {
  // linkLost: the connection to the host ended before the host answered, so whether the file was
  // written there is unknown; the document stays edited and the connection is marked lost.
  enum class Kind { saved, failed, savedButNotRebaselined, nothingToSave, linkLost };
  Kind kind = Kind::nothingToSave;
  // saved: the new provider of the remote file the document now shows.
  std::shared_ptr<ContentProvider> provider;
  // failed: what the user is told.
  std::string message;

  static RemoteSaveOutcome saved(std::shared_ptr<ContentProvider> provider) {
    return {Kind::saved, std::move(provider), {}};
  }
  static RemoteSaveOutcome failed(std::string message) { return {Kind::failed, nullptr, std::move(message)}; }
  static RemoteSaveOutcome savedButNotRebaselined() { return {Kind::savedButNotRebaselined, nullptr, {}}; }
  static RemoteSaveOutcome nothingToSave() { return {}; }
  static RemoteSaveOutcome linkLost() { return {Kind::linkLost, nullptr, {}}; }
  friend bool operator==(const RemoteSaveOutcome&, const RemoteSaveOutcome&) = default;
};

// How far a save without the agent has come: the whole document is staged in a local file first
// (its unchanged bytes read from the host page by page), then sent to the host.
struct RemoteSaveProgress {
  enum class Step { staging, sending };
  Step step = Step::staging;
  int64_t done = 0;
  int64_t total = 0;
  friend bool operator==(const RemoteSaveProgress&, const RemoteSaveProgress&) = default;
};

// The refusals and failures of the coordinator, as the user reads them.
namespace SaveMessages {
inline constexpr char kLocked[] = "The document is locked. Unlock it or use Save As to a different writable file.";
inline constexpr char kImmutable[] = "This file is marked immutable";
inline constexpr char kReadOnlyVolume[] = "This file is on a read-only volume";
inline constexpr char kNoPermission[] = "You do not have permission to write this file";
inline constexpr char kChangedAgain[] =
    "The saved file changed again before it could be reopened. It was not written again. Reload explicitly to accept "
    "the current disk version.";
inline constexpr char kFinishRemoteSaveFirst[] =
    "Use Save to finish reopening the previous remote save before exporting.";
inline constexpr char kFinishLocalSaveFirst[] = "Finish reopening the previous local save first.";
inline constexpr char kSaveInProgress[] = "A save is already in progress.";
inline constexpr char kUploadFailed[] = "The upload to the host did not complete.";
inline constexpr const char* kNotReconnected = ConnectionCoordinator::kNotReconnected;
}  // namespace SaveMessages

class DocumentSaveCoordinator : public std::enable_shared_from_this<DocumentSaveCoordinator> {
 public:
  // Bytes written to a local file that the document has not been re-opened on yet.
  struct PendingLocalSave {
    std::filesystem::path url;
    bool adoptingIdentity = false;
  };
  using PendingSave = std::variant<PendingLocalSave, RemoteDocumentContext>;

  using Completion = std::function<void(const DocumentSaveOutcome&)>;
  using RemoteCompletion = std::function<void(const RemoteSaveOutcome&)>;
  using RemoteProgress = std::function<void(const RemoteSaveProgress&)>;
  // Opens the written local file; throws when it cannot. A local-file provider by default.
  using LocalOpener = std::function<std::shared_ptr<ContentProvider>(const std::filesystem::path&)>;
  // Uploads a staged file without an agent; `uploaded` when the remote file now holds exactly
  // its bytes. Runs off the main thread.
  using Uploader = RemoteUploader;

  static constexpr int64_t kSaveChunkSize = 4'194'304;
  static constexpr char kUploadFolderPrefix[] = "quarn-upload-";
  static constexpr char kUploadFileName[] = "document";

  static std::shared_ptr<DocumentSaveCoordinator> make(std::shared_ptr<DocumentSession> session,
                                                       std::shared_ptr<JournalCoordinator> journal,
                                                       std::weak_ptr<DocumentSaveHost> host,
                                                       LocalOpener opener = nullptr);
  ~DocumentSaveCoordinator();
  DocumentSaveCoordinator(const DocumentSaveCoordinator&) = delete;
  DocumentSaveCoordinator& operator=(const DocumentSaveCoordinator&) = delete;

  // The whole document replaces the file at the URL atomically. adoptingIdentity is false for
  // Save (the document's own file, or a pending save's) and true for Save As.
  void saveAtomically(const std::filesystem::path& url, bool adoptingIdentity, Completion completion);
  // Rewrites only the changed bytes of the document's own file, after checking it against the
  // baseline (the session's identity).
  void saveInPlace(const std::optional<FileIdentity>& baseline, Completion completion);
  // Rewrites the changed blocks of storage that can only be saved in place (a block device or a
  // disk image); the storage is the session's provider. No pending save on this path.
  void savePatchingInPlace(std::shared_ptr<ContentProvider> storage, Completion completion);
  // Saves a remote document through the agent, or staged and uploaded without one, then opens it
  // again on the host. The re-open (an agent round trip of up to 30 s) runs on the pool with the
  // save pending meanwhile; onReopening is told when it starts. Without the agent the file's
  // identity on the host is asked first, so a file changed there is refused before any page of it
  // is read again, and onProgress is told on the main queue how far the staging and the upload
  // have come.
  void saveRemote(const RemoteDocumentContext& context, RemoteCompletion completion,
                  std::function<void()> onReopening = {}, RemoteProgress onProgress = {});
  // Stops waiting for a remote re-open: the save stays pending (the next Save re-opens without
  // writing again) and the waiting save is told it was saved but not re-opened.
  void cancelRemoteReopen();
  // A remote re-open is running.
  bool isReopening() const { return reopen_ != nullptr; }

  // A pending save exists for the session's current buffer.
  bool needsRebaseline() const;
  // Whether the command that saves in place is available now.
  bool canSaveInPlace() const;
  // The edits keep the length and every original byte where it was. The plan is built afresh.
  bool isInPlaceSavePossible() const;
  // The session has a buffer, a provider and a file URL.
  bool hasFileBackedDocument() const;
  // A write is running on the save queue.
  bool isSaveInProgress() const { return writing_; }
  // Writes running on the save queues of the whole process, also of coordinators whose window is
  // gone: the program does not end before they have, or a file's staging would stay half written.
  static int writesRunning();
  // The pending save, also one that has lapsed; the window retries a local one with its URL.
  const std::optional<PendingSave>& pendingSave() const { return pendingSave_; }

  const std::shared_ptr<DocumentSession> session;
  const std::shared_ptr<JournalCoordinator> journal;
  const std::weak_ptr<DocumentSaveHost> host;
  // Replaceable after creation; by default no upload happens and the answer is `failed`. The
  // window gives it the upload over ssh.
  Uploader uploadWithoutAgent;
  // Tests only: called on the save queue with each write, which it must run (to install a fault
  // hook on that thread, or to hold the write).
  std::function<void(const std::function<void()>& write)> aroundWriteForTesting;

 private:
  struct WriteResult {
    std::optional<std::string> error;
    std::optional<std::string> warning;
    // The block-device saver found that the plan changes the length; nothing was written.
    bool lengthChanged = false;
    // A remote write lost its connection before the host answered.
    bool linkLost = false;

    static WriteResult failure(std::string message) {
      WriteResult result;
      result.error = std::move(message);
      return result;
    }
    static WriteResult lostLink() {
      WriteResult result;
      result.linkLost = true;
      return result;
    }
  };
  using WriteJob = std::function<WriteResult()>;

  DocumentSaveCoordinator(std::shared_ptr<DocumentSession> session, std::shared_ptr<JournalCoordinator> journal,
                          std::weak_ptr<DocumentSaveHost> host, LocalOpener opener);

  std::optional<std::string> writeRefusal(const std::optional<std::filesystem::path>& target, bool exporting) const;
  std::optional<DocumentSaveOutcome> retryLocalRebaselineIfNeeded();
  DocumentSaveOutcome finishLocalSave(const std::filesystem::path& url, bool adoptingIdentity);
  // Opens the written remote file on the pool; its result is installed on the main queue.
  void reopenRemote(const RemoteDocumentContext& context, RemoteCompletion completion,
                    const std::function<void()>& onReopening);
  RemoteSaveOutcome finishRemoteSave(std::shared_ptr<ContentProvider> reopened);
  void rememberPendingSave(PendingSave pending);
  void clearPendingSave();

  // Locks the buffer, runs the job on the save queue, then on the main queue restores the lock
  // and calls `then` with the result (also when the window has dropped the coordinator meanwhile).
  void runWrite(WriteJob job, std::function<void(DocumentSaveCoordinator&, const WriteResult&)> then);
  SerialQueue& saveQueue();
  // The buffer the write began with is no longer the document: the window installed another.
  bool replacedDuringWrite(const std::shared_ptr<PieceTableBuffer>& written) const;

  std::shared_ptr<DocumentSaveHost> liveHost() const { return host.lock(); }
  void startWatchingSessionFile();

  LocalOpener opener_;
  std::optional<PendingSave> pendingSave_;
  std::weak_ptr<PieceTableBuffer> pendingBuffer_;
  bool lockBeforePendingSave_ = false;
  std::optional<FileIdentity> pendingLocalIdentity_;
  bool writing_ = false;
  // The completion of the remote re-open running now.
  std::shared_ptr<RemoteCompletion> reopen_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace quarn
