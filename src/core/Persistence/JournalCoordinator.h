#pragma once
// Keeps a window's crash-recovery journal up to date: a write is scheduled after every edit and
// happens writeDelay seconds after the last one (so typing does not write per key stroke), only
// while the document is dirty and the file on disk is still exactly the file it was opened from.
// A write that finds the file changed, or an outside change that left the original bytes
// unavailable, suspends journaling until the window installs a document again. For a restore it
// rebuilds the document from a journal and the file on disk. The journal is read, written and
// deleted only while this session holds it (JournalLock); a journal another session left behind
// that still restores onto the file is neither replaced nor deleted until the user has settled
// its restore. Main thread only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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
                                                  Scheduler scheduler = &MainQueue::asyncAfter);
  ~JournalCoordinator();

  // Asks for a write writeDelay from now, replacing a pending one. Nothing for an untitled
  // document or while suspended.
  void scheduleWrite();
  // Writes the journal if the document is dirty and the file is still the baseline; a changed or
  // missing file suspends journaling instead. Write failures are ignored: the previous journal stays.
  void writeNow();
  // Stops journaling until baselineValid is set again; the journal on disk is left alone.
  void suspendForExternalChange();
  // Cancels a pending write and deletes the document's journal, when this session holds it.
  void remove();
  // Whether this session may use the journal of the document it shows now: takes the journal when
  // nobody holds it, letting go of another document's.
  bool ownsJournal();
  // Lets go of the journal of a document the window no longer shows; the window calls it as it
  // installs a document.
  void followDocument();
  // The journal this session holds, read for offering it. Throws when there is none, or it cannot
  // be read or decoded (as DeltaJournalStore::read).
  DeltaJournal heldJournal();
  // The user settled the restore of the held journal: after Restore it is this session's own, to
  // be replaced by the next write; Discard deletes it (true when it did).
  void adoptJournal();
  bool discardJournal();

  // The bytes a restore handles: the largest of the provider's, the document's and the plan's
  // sizes. Throws DocumentReadError.
  int64_t restoreReadSize(const DeltaJournal& journal);
  // The document as the journal describes it (without a hidden byte-order mark); nothing when
  // there is no document or the journal holds no change. Throws DocumentReadError.
  std::optional<Bytes> restoredBytes(const DeltaJournal& journal);

  bool hasPendingWrite() const { return pendingWrite_ != nullptr; }

  const std::chrono::nanoseconds writeDelay;
  // False while suspended; the window sets it true whenever it installs a document.
  bool baselineValid = true;

 private:
  JournalCoordinator(std::chrono::nanoseconds writeDelay, Subject subject, Scheduler scheduler);
  void cancelPendingWrite();
  // The held journal may be replaced or deleted: there is none, it is this session's own, or it no
  // longer restores onto the document's file. One that still does is let go, for the session
  // that opens the file next to offer.
  bool mayReplaceHeldJournal(const std::filesystem::path& fileURL);

  Subject subject_;
  Scheduler scheduler_;
  std::shared_ptr<DelayedTask> pendingWrite_;
  std::optional<JournalLock> lock_;
};

}  // namespace quarn
