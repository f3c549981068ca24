#pragma once
// The window's saving: Save and Save As, the in-place save of devices and disk images, whether the
// document has unsaved changes and may be saved, the question before they are dropped, and the
// user's read-only lock. It owns the save coordinator, the in-place save flow, the remote document's
// save flow, the crash-recovery journal and the lock, with the hosts through which they see the
// window. Main thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/DocumentIdentity.h"
#include "App/DocumentLock.h"
#include "App/DocumentSaveCoordinator.h"
#include "App/InPlaceSaveFlow.h"
#include "App/RemoteSaveFlow.h"
#include "App/UnsavedChangesQuestion.h"
#include "App/WindowJournal.h"
#include "ui/App/WindowContext.h"
#include "ui/App/WindowDocumentListener.h"
#include "ui/App/WindowRunProgress.h"

namespace quarn {

class WindowChrome;
class WindowLayout;
class WindowPrompter;
struct WindowServices;

class WindowSaving final : public WindowDocumentListener, private UnsavedChangesHost {
 public:
  // Called with true once what the user asked for is on disk (or there was nothing to write),
  // false when it failed, was refused or cancelled. Always on the main thread, maybe at once.
  using SaveCompletion = std::function<void(bool saved)>;

  WindowSaving(WindowContext& context, WindowLayout& layout, WindowChrome& chrome, const WindowServices& services,
               std::shared_ptr<WindowPrompter> prompter);
  ~WindowSaving();
  WindowSaving(const WindowSaving&) = delete;
  WindowSaving& operator=(const WindowSaving&) = delete;

  // MARK: Saving

  // Save goes where the document can be written: a pending reopen is retried without writing
  // again, a decompressed copy and an untitled document ask for a destination, a remote one goes
  // to its host, a device is patched in place; a clean file is not written.
  void save(SaveCompletion completion = {});
  // Asks for a destination; a new document or an edit while the panel was open cancels silently.
  void saveAs(SaveCompletion completion = {});
  // "Save" of the close and quit questions: saves and waits (the interface keeps running) for the
  // outcome; true when the document was saved and is clean.
  bool saveAndWait() override;
  // A write runs off the interface thread; edits are refused meanwhile.
  bool isSaveInProgress() const;
  // Closing or quitting while a write runs waits for it; so does the question before unsaved
  // changes are dropped.
  void waitForRunningSave() override;
  // What the user did while a save wrote, opened again or counted the file written waits for the
  // document (EditorView): closing and quitting wait for it to be applied (the interface runs
  // meanwhile), until the time given passes with nothing more applied; true once nothing waits.
  // Asked by something that waited itself (a Revert chosen after keys), only what came before it
  // counts, and that is applied.
  bool hasPendingInput() const;
  bool waitForPendingInput(std::chrono::milliseconds limit) override;
  // As waitForPendingInput, for at most the time given in all, where no question may be asked.
  bool applyPendingInputWithin(std::chrono::milliseconds limit);
  void dropPendingInput() override;
  // The write, then what the user did meanwhile, with a way out when that lasts
  // (UnsavedChangesQuestion::finishRunningWork); false when the user cancels.
  bool finishRunningWork() { return question_.finishRunningWork(); }
  // Neither the original bytes are gone nor a reopen pending, and the coordinator could patch the file.
  bool canSaveInPlace() const;
  // The in-place save's flow over the window, made on first use.
  InPlaceSaveFlow& inPlaceSaveFlow();
  RemoteSaveFlow& remoteSaveFlow() { return *remoteSaveFlow_; }
  // Save of a remote document: through the host, re-opened there; a clean one is not written.
  void saveRemote(SaveCompletion completion);
  // Writes the document to the file through a staging file; retitle moves the window to it.
  void writeDocument(const std::filesystem::path& url, bool retitle, SaveCompletion completion);
  // A device or disk image: the changed bytes go straight into it.
  void savePatchingInPlace(const std::shared_ptr<ContentProvider>& storage, SaveCompletion completion);
  // After a save that moved the document: the window's title, language, header, status and recents.
  void showDocumentIdentity(const std::filesystem::path& url);
  // The saved document's size as the status bar shows it; empty without a document.
  std::string savedFileSizeText() const;
  // The coordinator saved: the undo history's saved point and the status bar's size.
  void markDocumentSaved();
  // "Save in place (non-atomic)?", run modally; true for "Save In Place".
  bool confirmNonAtomicOverwrite();
  // A warning sheet on the window; every save failure is told through it.
  void presentSaveAlert(const std::string& title, const std::string& message);

  // MARK: The saved state

  // The editor's undo history holds changes since the last save.
  bool isDirty() const;
  // What closing, quitting, reopening or replacing the document would lose, and the question that
  // settles it (UnsavedChangesQuestion).
  bool hasUnsavedChanges() const { return question_.hasUnsavedChanges(); }
  bool confirmProceedDiscardingChanges() { return question_.confirmProceedDiscardingChanges(); }
  // The provider's original bytes changed on disk and are gone.
  bool originalBytesUnavailable() const;
  // A document that is untitled or dirty, neither locked nor unwritable, whose bytes can be read
  // (or whose reopen is pending, so that Save retries it).
  bool canSave() const;

  // MARK: The lock

  bool isLockedByUser() const { return lock_->isLockedByUser(); }
  // Writable or unknown.
  bool isWritable() const { return lock_->isWritable(); }
  // The user's read-only lock; a file that cannot be written cannot be locked (it is read-only
  // already), and unlocking always works.
  void toggleLock();
  // Tells the buffer whether it may be edited: not while locked by the user, not writable, the
  // original bytes are gone, a saved file waits to be reopened or a write runs.
  void reapplyLockToBuffer();
  // Replaces how writability is judged (tests run as root).
  void setWritabilityForTesting(std::function<FileWritability(const std::optional<std::filesystem::path>&)> verdict);

  // MARK: The objects that do the work

  WindowJournal& journal() { return *journal_; }
  DocumentSaveCoordinator& coordinator() { return *coordinator_; }
  DocumentLock& lock() { return *lock_; }
  // The journal's questions go to the prompter from now on.
  void usePrompter(std::shared_ptr<WindowPrompter> prompter);

  // WindowDocumentListener: the journal follows the document; another document drops the user's
  // lock, and the buffer is told whether it may be edited.
  void documentInstalled() override;
  void documentEdited(const DocumentEdit& edit) override;
  void editableDidChange() override;

 private:
  void saveOutcome(const DocumentSaveOutcome& outcome, const std::filesystem::path& url);
  // A save that succeeded but may not survive a crash says so.
  void presentSaveWarning(const DocumentSaveOutcome& outcome, const std::optional<std::filesystem::path>& url);
  // Saving the custom theme's file applies it at once.
  static void reloadThemeIfSaved(const std::filesystem::path& url);
  DocumentLock::Sources lockSources() const;
  // Waits for what the user did to be applied, at most `limit`, or while it goes in, at most
  // `limit` with nothing more applied.
  bool applyPendingInput(std::chrono::milliseconds limit, bool whileItGoesIn);

  // The window as the save coordinator, the in-place save flow, the remote save flow and the journal see it.
  class Hosts;

  // Tells the window's areas that a write began or ended or the lock turned.
  void tellSaveStateChanged();

  // UnsavedChangesHost: the question names the document by the window's title.
  const DocumentSession& shownSession() const override;
  std::optional<bool> undoHistoryDirty() const override;
  std::string title() const override;
  WindowPrompter& prompter() override;
  void removeJournal() override;

  WindowContext& context_;
  WindowLayout& layout_;
  WindowChrome& chrome_;
  const WindowServices& services_;
  // Destroyed in reverse order: the remote save flow, the lock, the in-place flow and the coordinator
  // go before the journal and the hosts they hold (the remote save flow by reference, the rest weakly).
  std::shared_ptr<Hosts> hosts_;
  std::unique_ptr<WindowJournal> journal_;
  std::shared_ptr<DocumentSaveCoordinator> coordinator_;
  std::unique_ptr<InPlaceSaveFlow> inPlaceSaveFlow_;
  std::unique_ptr<DocumentLock> lock_;
  std::unique_ptr<RemoteSaveFlow> remoteSaveFlow_;
  UnsavedChangesQuestion question_{*this};
};

}  // namespace quarn
