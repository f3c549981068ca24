#pragma once
// Keeps a window's crash-recovery journal up to date: a write is scheduled after every edit and
// happens writeDelay seconds after the last one (so typing does not write per key stroke), only
// while the document is dirty and the file on disk is still exactly the file it was opened from.
// A write that finds the file changed, or an outside change that left the original bytes
// unavailable, suspends journaling until the window installs a document again. For a restore it
// rebuilds the document from a journal and the file on disk. The journal is read, written and
// deleted only while this session holds it (JournalLock); a journal another session left behind
// that still restores onto the file is neither replaced nor deleted until the user has settled
// its restore.
//
// Why the pool? A journal's cost follows what was typed, not what changed since the last pause:
// after a 200 MB paste every pause would encode and sync 270 MB. So the interface thread only
// takes a snapshot of the document (constant time) and the pool encodes and writes it, streaming;
// reading a journal to offer it, and looking at one another session left, run there too. One piece
// of work runs at a time for a journal; a write or a removal asked for meanwhile follows it, in the
// order asked. The calls are made on the main thread, and every result arrives there.
//
// A journal that could not be restored (more entries or bytes than Limits) is not written at all,
// and every attempt that leaves the edits without a journal is reported through onProtection, so
// the window can say that they are not protected.
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Model/CancellationToken.h"
#include "Model/ContentProvider.h"
#include "Model/PieceTableBuffer.h"
#include "Persistence/DeltaJournal.h"
#include "Persistence/FileIdentity.h"
#include "Persistence/JournalLock.h"
#include "platform/Dispatch.h"

namespace quarn {

// The coordinator's view of its document, produced on demand by the window. A window that no
// longer exists gives a subject with every optional field absent and isDirty false.
struct JournalSubject {
  std::optional<std::filesystem::path> fileURL;
  std::shared_ptr<ContentProvider> provider;
  std::shared_ptr<PieceTableBuffer> buffer;
  bool isDirty = false;
  std::optional<FileIdentity> baselineIdentity;
};

class JournalCoordinator : public std::enable_shared_from_this<JournalCoordinator> {
 public:
  using Subject = std::function<JournalSubject()>;
  // Runs a task on the main thread after a delay; MainQueue::asyncAfter in the application.
  using Scheduler = std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)>;

  static std::shared_ptr<JournalCoordinator> make(std::chrono::nanoseconds writeDelay, Subject subject,
                                                  Scheduler scheduler = &MainQueue::asyncAfter,
                                                  DeltaJournalStore::Limits limits = {});
  ~JournalCoordinator();

  // Asks for a write writeDelay from now, replacing a pending one. Nothing for an untitled
  // document or while suspended.
  void scheduleWrite();
  // Starts writing the journal if the document is dirty and the file is still the baseline; a
  // changed or missing file suspends journaling instead. The pool writes it from a snapshot taken
  // now. A write that fails leaves the previous journal and is reported.
  void writeNow();
  // Finishes the journal's work on this thread: waits for what runs, and makes the write still
  // waiting for its delay. For the end of the program, when nothing may be left half done.
  void flush();
  // Stops journaling until baselineValid is set again; the journal on disk is left alone.
  void suspendForExternalChange();
  // Cancels a pending write and deletes the document's journal, when this session holds it (after
  // the work running on it).
  void remove();
  // Whether this session may use the journal of the document it shows now: takes the journal when
  // nobody holds it, letting go of another document's.
  bool ownsJournal();
  // Lets go of the journal of a document the window no longer shows; the window calls it as it
  // installs a document.
  void followDocument();

  // The journal this session holds, read on the pool for offering it. Its fields before the plan
  // are read first: only a journal written against the document's file as it is now is read on.
  struct HeldJournal {
    // The journal when `decoded`; otherwise its fields before the plan, when they could be read
    // (a journal for another file, or one whose reading failed after them).
    std::shared_ptr<const DeltaJournal> journal;
    bool decoded = false;
    // The plan's size (JournalReassembler::reconstructedSize), or the error it raised.
    int64_t planSize = 0;
    std::exception_ptr planError;
    // Why it was not decoded, when it was read on: as DeltaJournalStore::read or `beforeDecoding`
    // throws, std::bad_alloc included; or why it could not be read at all ("refused" when this
    // session cannot take the journal).
    std::exception_ptr error;
  };
  // Reads the held journal off the main thread, telling `progress` (bytes read of the file's size)
  // now and then; the completion gets the journal or its error on the main thread, at once when
  // there is no journal to read. `beforeDecoding` (on the pool) may refuse, by throwing, to decode
  // a journal for the file once it knows what decoding will hold. Nothing arrives after cancel()
  // or once the coordinator is gone.
  std::shared_ptr<Cancellable> readHeldJournal(std::function<void(uint64_t read, uint64_t total)> progress,
                                               std::function<void(HeldJournal)> completion,
                                               std::function<void(const JournalSummary&)> beforeDecoding = {});
  // The user settled the restore of the held journal: after Restore it is this session's own, to
  // be replaced by the next write; Discard deletes it (true when it did, false when it could not
  // or the deletion waits for work on the journal).
  void adoptJournal();
  bool discardJournal();

  // The bytes a restore handles: the largest of the provider's, the document's and the plan's
  // sizes. Throws DocumentReadError.
  int64_t restoreReadSize(const DeltaJournal& journal);
  int64_t restoreReadSize(int64_t planSize);
  // The document as the journal describes it (without a hidden byte-order mark); nothing when
  // there is no document or the journal holds no change. Throws DocumentReadError.
  std::optional<Bytes> restoredBytes(const DeltaJournal& journal);
  // The same over a given file and document, on any thread (`document` a snapshot there); throws
  // JournalCancelled as the observer asks.
  static std::optional<Bytes> restoredBytes(const DeltaJournal& journal, ContentProvider& original,
                                            PieceTableBuffer& document, const JournalProgress* observer = nullptr);

  bool hasPendingWrite() const { return pendingWrite_ != nullptr; }
  // Work on the journal runs, or waits for the main thread to take its result.
  bool isWorking() const;
  // Work on any journal of the process, also of coordinators already gone; the program waits for
  // none to be left before it ends.
  static int tasksRunning();

  // Told on the main thread after every attempt to journal the dirty document: nothing when its
  // journal is written, else why its unsaved edits are not protected, as words that follow
  // "Unsaved edits here are not protected against a crash: ".
  std::function<void(const std::optional<std::string>& unprotected)> onProtection;

  const std::chrono::nanoseconds writeDelay;
  const DeltaJournalStore::Limits limits;
  // False while suspended; the window sets it true whenever it installs a document.
  bool baselineValid = true;

 private:
  struct Slot;
  JournalCoordinator(std::chrono::nanoseconds writeDelay, Subject subject, Scheduler scheduler,
                     DeltaJournalStore::Limits limits);
  void cancelPendingWrite();
  // The slot of the document's journal, made anew when the document's file changed.
  std::shared_ptr<Slot> slotFor(const std::filesystem::path& fileURL);
  void report(const std::optional<std::string>& unprotected);
  // What follows a piece of work on the slot: the removal asked for meanwhile, then the write.
  void afterWork(const std::shared_ptr<Slot>& slot);

  Subject subject_;
  Scheduler scheduler_;
  std::shared_ptr<DelayedTask> pendingWrite_;
  std::shared_ptr<Slot> slot_;
};

}  // namespace quarn
