#pragma once
// A journal belongs to one document session at a time: the one holding an exclusive flock on the
// journal file itself. The lock needs no file of its own, so nothing is left beside the document,
// and it holds in a folder the user cannot write as well (the journal there can still be read).
// It survives the journal's atomic replacement because the new file is locked before it takes the
// journal's name, and a first journal takes the name only where none is, so no session ever
// replaces or deletes a journal another session holds. A session that cannot take the journal
// neither writes, offers nor deletes it. Two windows of one process are two sessions too, and
// every process sees the same lock, whatever its runtime folder.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Persistence/DeltaJournal.h"
#include "platform/FileHandle.h"

namespace quarn {

class JournalLock {
 public:
  explicit JournalLock(std::filesystem::path journalURL) : journalURL_(std::move(journalURL)) {}
  JournalLock(JournalLock&& other) noexcept;
  JournalLock& operator=(JournalLock&& other) noexcept;
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;
  // Lets go, leaving the journal where it is.
  ~JournalLock();

  const std::filesystem::path& journalURL() const { return journalURL_; }

  // Whether this session may use the journal now, without waiting: it holds the file under the
  // journal's name (taking one nobody holds), or there is none and a write may make it. False
  // while another session holds the journal, or when what has its name is no regular file of the
  // user's (a link, somebody else's file), which is never held, replaced or deleted.
  bool take();
  // Why the last take() answered false, in words ("another window or program holds its recovery journal").
  const std::string& refusal() const { return refusal_; }
  // A journal file is held (found by take(), or made by write()).
  bool holdsFile() const { return fd_ >= 0; }
  // The held file was written by this session, or adopted after the user settled its restore.
  bool isOwnJournal() const { return holdsFile() && own_; }
  void adopt() { own_ = holdsFile(); }

  // The held journal, read through the lock's descriptor. Throws as DeltaJournalStore::read.
  DeltaJournal read(const DeltaJournalStore::Limits& limits = {}, const JournalProgress* observer = nullptr,
                    const std::function<void(const JournalSummary&)>& beforeDecoding = {}) const;
  // The held journal read through keeping nothing. Throws as DeltaJournalStore::check.
  JournalSummary check(const DeltaJournalStore::Limits& limits = {}) const;
  // The held journal's fields before its plan. Throws as DeltaJournalStore::readHeader.
  DeltaJournal readHeader() const;
  // The held file's status; nothing when none is held.
  std::optional<struct stat> heldStatus() const;
  // After take() answered true: replaces the journal (or makes the first one) with what the body
  // writes, atomically and privately, and holds the new file. Throws the saver's and the body's
  // errors, the previous journal unchanged; a journal another session made meanwhile is left alone.
  void write(const std::function<void(FileHandle&)>& body);
  void write(std::string_view content);
  // Deletes the journal when this session holds it; true when a journal was deleted.
  bool remove();
  // Lets go of the journal, leaving it where it is.
  void release();

 private:
  // The held file still has the journal's name.
  bool stillNamed() const;
  void hold(int fd, bool own);

  std::filesystem::path journalURL_;
  int fd_ = -1;
  bool own_ = false;
  std::string refusal_;
};

}  // namespace quarn
