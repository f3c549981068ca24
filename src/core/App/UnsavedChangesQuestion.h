#pragma once
// The question before a window's document is closed or replaced: "Save", "Don't Save" drops the
// journal, "Cancel" keeps the document. Asked by whatever would drop the document: closing the
// window, quitting, reopening in another encoding, opening another file in its place. Main thread.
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
};

class UnsavedChangesQuestion {
 public:
  explicit UnsavedChangesQuestion(UnsavedChangesHost& host) : host_(host) {}
  UnsavedChangesQuestion(const UnsavedChangesQuestion&) = delete;
  UnsavedChangesQuestion& operator=(const UnsavedChangesQuestion&) = delete;

  // The undo history decides once there is one; before, whether the buffer was edited.
  bool hasUnsavedChanges() const;
  // A save being written is waited for first: the document is edited only until its write ends.
  // Then true at once without unsaved changes; otherwise asks "Save changes to “name” before
  // closing?": Save answers whether the document is now clean, Don't Save drops the journal and
  // answers true, Cancel answers false.
  bool confirmProceedDiscardingChanges();

 private:
  UnsavedChangesHost& host_;
};

}  // namespace quarn
