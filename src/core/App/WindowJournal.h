#pragma once
// A document window's crash-recovery wiring, without the window: it owns the window's journal
// coordinator, keeps the journal in step with the document after every change, offers to restore
// a journal found beside a file that was just opened, and applies an accepted restore as one
// undoable edit. The window supplies its state through JournalWindowHost, held weakly so that
// nothing here keeps a closed window alive. Main thread only.
//
// A journal offered for restore is held until it is settled: its bytes are in the document, or
// the user chose Discard. Until then nothing removes or overwrites it (an answer given while the
// document was still being indexed waits for the document to accept edits), so a restore that
// could not happen yet is offered again when the file is next opened.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Persistence/JournalCoordinator.h"
#include "platform/WindowPrompter.h"

namespace quarn {

inline constexpr std::chrono::milliseconds kJournalWriteDelay{1500};
inline constexpr char kRestoreActionName[] = "Restore Unsaved Changes";

// What the window controller provides.
class JournalWindowHost {
 public:
  virtual ~JournalWindowHost() = default;
  // The session's document.
  virtual std::optional<std::filesystem::path> fileURL() const = 0;
  virtual std::shared_ptr<ContentProvider> provider() const = 0;
  virtual std::shared_ptr<PieceTableBuffer> buffer() const = 0;
  virtual std::optional<FileIdentity> baselineIdentity() const = 0;
  // The editor's undo state; without an edit controller the document is never dirty and its
  // revision is 0, as a new controller's is.
  virtual bool hasEditController() const = 0;
  virtual bool isDirty() const = 0;
  virtual int64_t revision() const = 0;
  // The window's edited mark.
  virtual void setEdited(bool edited) = 0;
  // Replaces the whole document with the bytes through the edit controller, as one undoable edit
  // with the action name; true when the document changed.
  virtual bool replaceWholeDocument(const ByteContent& bytes, const std::string& actionName) = 0;
  virtual WindowPrompter& prompter() = 0;
};

class WindowJournal {
 public:
  explicit WindowJournal(std::weak_ptr<JournalWindowHost> host) : host_(std::move(host)) {}
  WindowJournal(const WindowJournal&) = delete;
  WindowJournal& operator=(const WindowJournal&) = delete;

  // The window's coordinator, made on first use with a 1.5 s write delay.
  std::shared_ptr<JournalCoordinator> journal();

  // After every change of the document: the edited mark follows the undo state, and the journal
  // is scheduled while the document is dirty and removed once it is clean (a held journal stays).
  void documentDidChange();
  // Each time the window installs a document (opened, reloaded, reopened after a save). A held
  // journal that no longer matches the file on disk is let go.
  void documentInstalled();
  // Where the window drops the journal (closing, reloading, discarding its changes): cancels a
  // pending write and deletes the journal, unless it is held.
  void removeJournal();
  // The user chose "Don't Save" for a quit: the journal goes, and the document is journaled no
  // more, so an edit that still lands in it before the program ends (a command's output, a
  // filter's result) cannot bring the discarded edits back. Until the window installs a document
  // again, or the quit is called off (keepChanges).
  void discardChanges();
  // The quit the changes were given up for did not happen: the document is journaled again.
  void keepChanges();
  bool changesDiscarded() const { return discarded_; }
  // When the document may have begun to accept edits (its index finished and the edit controller
  // was made, or the window was unlocked): applies a restore the user accepted before.
  void documentBecameEditable();
  // A journal offered for restore is held until the restore is settled.
  bool holdsJournal() const;
  // The program ends without asking (a signal, the session's end): a journal write still waiting
  // for its delay is made now, so the last edits can be restored. A held journal is left alone.
  void writePendingNow();

  // Why a journal was or was not offered; the reason is for diagnostics only.
  struct Offer {
    bool offered = false;
    std::string reason;
  };
  // For a file just opened, also while it is still being indexed: offers the journal beside it
  // when it can be trusted and still matches the file. "Restore" applies it as soon as the
  // document accepts edits, "Discard" deletes it; an answer that comes after the window got
  // another document or an edit is ignored and the journal kept.
  Offer offerJournalRestore(const std::filesystem::path& url);

  // Rebuilds the document from the journal and replaces it as one undoable edit, after the user
  // confirmed a large read; waits while the document does not accept edits. True once the
  // journal's bytes are in the document; a failure is shown and keeps the journal.
  bool applyJournalRestore(const DeltaJournal& recorded, const std::weak_ptr<PieceTableBuffer>& buffer,
                           int64_t revision);

  // Why a restore did not happen, followed by " The recovery journal has been kept."
  static constexpr const char* kNotTakenMessage = "The document did not take the restored text.";
  static constexpr const char* kOutOfMemoryMessage = "There was not enough memory to rebuild the document.";

 private:
  // The question asked about the window's document, and the answer Restore while it waits for
  // the document to accept edits.
  struct Question {
    uint64_t number = 0;
    DeltaJournal recorded;
    std::weak_ptr<PieceTableBuffer> buffer;
    int64_t revision = 0;
    bool accepted = false;
  };

  // The window still shows the document, unedited since the revision.
  static bool isCurrent(const JournalWindowHost& window, const std::weak_ptr<PieceTableBuffer>& buffer,
                        int64_t revision);
  static bool acceptsEdits(const JournalWindowHost& window);
  void showFailure(JournalWindowHost& window, const std::string& description);

  std::weak_ptr<JournalWindowHost> host_;
  std::shared_ptr<JournalCoordinator> journal_;
  // The file whose journal is held until its restore is settled, and what the journal says of
  // the file it was written against (its plan left out).
  struct Held {
    std::filesystem::path fileURL;
    DeltaJournal baseline;
  };
  void hold(const std::filesystem::path& fileURL, const DeltaJournal& recorded);

  std::optional<Held> held_;
  bool discarded_ = false;
  std::optional<Question> question_;
  uint64_t questions_ = 0;
  // Answers that arrive after this object is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
