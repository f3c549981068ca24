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
//
// Reading a journal and rebuilding the document from it grow with the journal and the file, so
// both run on the pool, with their progress and a Cancel in the window; a journal past the limits
// of what can be restored, one that is no valid journal, or one whose document could not fit in
// the memory the program may use, is refused with a message and left where it is. When the edits cannot be journaled (another window holds the journal, its
// folder cannot be written, it would be too large to restore) the window says so once, until they
// are journaled again.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/CancellationToken.h"
#include "Persistence/JournalCoordinator.h"
#include "platform/WindowPrompter.h"

namespace quarn {

inline constexpr std::chrono::milliseconds kJournalWriteDelay{1500};
inline constexpr char kRestoreActionName[] = "Restore Unsaved Changes";
// Followed by why, and a full stop.
inline constexpr char kUnprotectedEditsPrefix[] = "Unsaved edits here are not protected against a crash: ";

class EditController;

// The whole document replaced by the bytes as one undo step, built on the pool as Replace All builds
// its document, so that nothing of the old document is read or copied on the interface thread (the
// undo step keeps its pieces), nor the bytes copied there. `done` hears on the main queue whether
// the document changed, and why not when building it failed (std::bad_alloc): the document is
// then as it was.
using ReplacedWhole = std::function<void(bool changed, const std::exception_ptr& failure)>;
std::shared_ptr<Cancellable> replaceWholeOffThread(EditController& controller, Bytes bytes,
                                                   const std::string& actionName, ReplacedWhole done);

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
  // with the action name, off the interface thread, as replaceWholeOffThread; `done` hears on the
  // main queue whether the document changed (not when it was edited meanwhile), and the failure
  // that left it as it was.
  virtual std::shared_ptr<Cancellable> replaceWholeDocument(Bytes bytes, const std::string& actionName,
                                                            ReplacedWhole done) = 0;
  virtual WindowPrompter& prompter() = 0;
  // Says in the window that its unsaved edits are not protected, with a way to dismiss it; false
  // when it cannot be said now (the window shows another notice), and it is asked again later.
  virtual bool showUnprotectedNotice(const std::string& message) = 0;
  // Takes the notice back, when the window still shows it.
  virtual void hideUnprotectedNotice(const std::string& message) = 0;
  // Long work on the journal: its progress, with a Cancel; hiding leaves another notice alone.
  virtual void showJournalProgress(const std::string& message, std::function<void()> cancel) = 0;
  virtual void hideJournalProgress() = 0;
};

class WindowJournal {
 public:
  // Journals at least this large show their reading in the window, and restores of documents this
  // large, or from this many entries, their rebuilding.
  static constexpr uint64_t kProgressShownFrom = uint64_t(4) << 20;
  static constexpr size_t kProgressShownFromEntries = 65536;

  explicit WindowJournal(std::weak_ptr<JournalWindowHost> host, DeltaJournalStore::Limits limits = {})
      : host_(std::move(host)), limits_(limits) {}
  WindowJournal(const WindowJournal&) = delete;
  WindowJournal& operator=(const WindowJournal&) = delete;
  ~WindowJournal();

  // The window's coordinator, made on first use with a 1.5 s write delay.
  std::shared_ptr<JournalCoordinator> journal();

  // After every change of the document: the edited mark follows the undo state, and the journal
  // is scheduled while the document is dirty and removed once it is clean (a held journal stays).
  void documentDidChange();
  // Each time the window installs a document (opened, reloaded, reopened after a save). A held
  // journal that no longer matches the file on disk is let go; a read or rebuild for the previous
  // document stops.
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
  // The program ends: a journal being read for an offer is read no further, and a restore stops;
  // the journal stays as it is, to be offered again.
  void endWork() { stopWork(); }
  // A journal being read for an offer, or offered for restore, is held until the restore is
  // settled.
  bool holdsJournal() const;
  // The program ends without asking (a signal, the session's end): a journal write still waiting
  // for its delay is made now, and the work on the journal finished, so the last edits can be
  // restored. A held journal is left alone.
  void writePendingNow();

  // Why a journal was or was not offered; the reason is for diagnostics only.
  struct Offer {
    bool offered = false;
    // The journal is being read; the outcome comes later (lastOffer).
    bool reading = false;
    std::string reason;
  };
  // For a file just opened, also while it is still being indexed: reads the journal beside it on
  // the pool and offers it when it can be trusted and still matches the file. "Restore" applies
  // it as soon as the document accepts edits, "Discard" deletes it; an answer that comes after the
  // window got another document or an edit is ignored and the journal kept. A journal too large to
  // be restored, or not valid JSON, is refused with a message when its header says it was written
  // against the file as it is.
  Offer offerJournalRestore(const std::filesystem::path& url);
  // The outcome of the latest offer, once known.
  const Offer& lastOffer() const { return lastOffer_; }
  // A journal is read or a document rebuilt on the pool.
  bool isWorking() const { return reading_.has_value() || restoring_.has_value(); }

  // Rebuilds the document from the journal on the pool, after the user confirmed a large read,
  // and replaces it as one undoable edit; waits while the document does not accept edits. Once the
  // journal's bytes are in the document it is this session's own; a failure is shown and keeps
  // the journal.
  void applyJournalRestore(const std::shared_ptr<const DeltaJournal>& recorded, int64_t planSize,
                           const std::exception_ptr& planError, const std::weak_ptr<PieceTableBuffer>& buffer,
                           int64_t revision);

  // Why a restore did not happen, followed by " The recovery journal has been kept."
  static constexpr const char* kNotTakenMessage = "The document did not take the restored text.";
  static constexpr const char* kOutOfMemoryMessage = "There was not enough memory to rebuild the document.";
  static constexpr const char* kReadOutOfMemoryMessage = "There was not enough memory to read the recovery journal.";

  // What restoring a document of `planSize` bytes with `lineFeeds` line feeds holds at its height,
  // beyond what the program held before: the bytes rebuilt and the document's own copy of them as
  // it takes them, the index of their line feeds, and what the program grows by meanwhile (the
  // pool's threads, the allocator's arenas, the window), measured from real restores under a data
  // limit, with room to spare. The journal is held as well until the document takes the bytes.
  static int64_t restoreFootprint(int64_t planSize, int64_t lineFeeds);
  // The document's index of its added bytes holds each line feed's offset.
  static constexpr int64_t kBytesPerLineFeed = 8;
  // The growth: a share of the document and a fixed part.
  static constexpr int64_t kGrowthShare = 8;
  static constexpr int64_t kGrowthBytes = int64_t(96) << 20;

 private:
  // The question asked about the window's document, and the answer Restore while it waits for
  // the document to accept edits.
  struct Question {
    uint64_t number = 0;
    std::shared_ptr<const DeltaJournal> recorded;
    int64_t planSize = 0;
    std::exception_ptr planError;
    std::weak_ptr<PieceTableBuffer> buffer;
    int64_t revision = 0;
    bool accepted = false;
  };
  // Work on the pool for the window's document: the file it is for and how to stop it.
  struct Work {
    uint64_t number = 0;
    std::filesystem::path fileURL;
    std::shared_ptr<Cancellable> cancel;
  };

  // The window still shows the document, unedited since the revision.
  static bool isCurrent(const JournalWindowHost& window, const std::weak_ptr<PieceTableBuffer>& buffer,
                        int64_t revision);
  static bool acceptsEdits(const JournalWindowHost& window);
  void showFailure(JournalWindowHost& window, const std::string& description);
  void journalRead(uint64_t number, const std::filesystem::path& url, JournalCoordinator::HeldJournal held);
  // The restore's steps: its line feeds counted (then the question of a large read), the document
  // rebuilt, and the bytes put in.
  void restoreMeasured(Question restored, int64_t lineFeeds, const std::exception_ptr& error);
  void rebuild(Question restored);
  void restoreRebuilt(uint64_t number, const Question& restored, std::optional<Bytes> bytes,
                      const std::exception_ptr& error);
  void ask(JournalWindowHost& window, const std::filesystem::path& url, Question question);
  // The journal's bytes are in the document.
  void restoreSettled();
  void showProgress(const std::string& message, uint64_t done, uint64_t total);
  void stopWork();
  void protectionChanged(const std::optional<std::string>& unprotected);
  void takeNoticeBack();

  std::weak_ptr<JournalWindowHost> host_;
  const DeltaJournalStore::Limits limits_;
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
  std::optional<Work> reading_;
  std::optional<Work> restoring_;
  bool progressShown_ = false;
  Offer lastOffer_;
  // The notice shown that the edits are not protected.
  std::optional<std::string> notice_;
  // Answers that arrive after this object is gone are dropped.
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace quarn
