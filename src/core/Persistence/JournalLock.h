#pragma once
// A journal belongs to one document session at a time. The session that shows a file holds an
// exclusive flock on a lock file named after the file's journal, in the user's private runtime
// folder (not beside the file, and never on the file itself, which other programs may lock), for
// as long as it shows that file; a session that cannot take the lock neither writes, offers nor
// deletes the journal. Two windows of one process are two sessions too. The holder removes the
// lock file as it lets go; a lock taken on a file removed meanwhile is taken again.
#include <filesystem>
#include <optional>

namespace quarn {

class JournalLock {
 public:
  // Without waiting: nothing when another session holds the journal. When no lock file can be
  // made (no private runtime folder) the lock is taken unguarded, so that journaling goes on.
  static std::optional<JournalLock> take(const std::filesystem::path& journalURL);

  JournalLock(JournalLock&& other) noexcept;
  JournalLock& operator=(JournalLock&& other) noexcept;
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;
  ~JournalLock();

  const std::filesystem::path& journalURL() const { return journalURL_; }
  // Whether a lock file guards the journal (false only when none could be made).
  bool isGuarded() const { return fd_ >= 0; }

 private:
  JournalLock(std::filesystem::path journalURL, std::filesystem::path lockFile, int fd);
  void release();

  std::filesystem::path journalURL_;
  std::filesystem::path lockFile_;
  int fd_ = -1;
};

}  // namespace quarn
