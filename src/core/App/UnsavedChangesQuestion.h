#pragma once
// The question before a window's document is closed or replaced: "Save", "Don't Save" drops the
// journal, "Cancel" keeps the document. Asked by whatever would drop the document: closing the
// window, quitting, reopening in another encoding, opening another file in its place. A save being
// written, and what the user did meanwhile that waits for the file written to be counted, come
// first: they are the user's changes too. Main thread.
#include <chrono>
#include <optional>
#include <string>

namespace quarn {

class DocumentSession;
class WindowPrompter;

// What the question needs from the document's window.
class UnsavedChangesHost {
 public:
  virtual ~UnsavedChangesHost() = default;
  virtual const DocumentSession& shownSession() const = 0;
  // Whether the editor's undo history holds changes since the last save; none before the document
  // can be edited.
  virtual std::optional<bool> undoHistoryDirty() const = 0;
  // The window's title, which names the document for the question (empty: the file's name).
  virtual std::string title() const = 0;
  virtual WindowPrompter& prompter() = 0;
  // Saves and waits for the outcome; true when the document was saved and is clean.
  virtual bool saveAndWait() = 0;
  virtual void removeJournal() = 0;
  // Returns once a save being written has ended (at once when none is); the interface keeps running.
  virtual void waitForRunningSave() = 0;
  // What the user did that waits for the document to take edits again (keys typed while the file
  // a save wrote is counted): waits at most `limit` for it to be applied, the interface running;
  // true once nothing waits.
  virtual bool waitForPendingInput(std::chrono::milliseconds limit) = 0;
  // Gives up what waits, unapplied.
  virtual void dropPendingInput() = 0;
};

class UnsavedChangesQuestion {
 public:
  // How long what the user did is waited for before the wait is offered a way out (a count on a
  // host that no longer answers never ends).
  static constexpr std::chrono::milliseconds kPendingInputWait{2000};
  static constexpr const char* kKeepWaiting = "Keep Waiting";
  static constexpr const char* kCloseAnyway = "Close Anyway";

  explicit UnsavedChangesQuestion(UnsavedChangesHost& host) : host_(host) {}
  UnsavedChangesQuestion(const UnsavedChangesQuestion&) = delete;
  UnsavedChangesQuestion& operator=(const UnsavedChangesQuestion&) = delete;

  // The undo history decides once there is one; before, whether the buffer was edited.
  bool hasUnsavedChanges() const;
  // A save being written is waited for first, then what the user did meanwhile, until it is
  // applied. While that lasts longer than kPendingInputWait, asks "What you typed in “name” is not
  // applied yet": Keep Waiting waits twice as long before asking again, Close Anyway gives it up
  // and answers true, Cancel answers false (it goes on waiting for the document).
  bool finishRunningWork();
  // finishRunningWork first. Then true at once without unsaved changes; otherwise asks "Save
  // changes to “name” before closing?": Save answers whether the document is now clean, Don't Save
  // drops the journal and answers true, Cancel answers false.
  bool confirmProceedDiscardingChanges();

 private:
  // As the window's title names it, else the file's name, else "Untitled".
  std::string documentName() const;

  UnsavedChangesHost& host_;
};

}  // namespace quarn
