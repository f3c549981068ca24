#pragma once
// The read-only lock of a window's document. The user's lock is the window's; the buffer is told
// whether it may be edited whenever a document is installed, a save begins or ends and the user's
// lock turns: its explicit lock holds while the user locked it, the provider's original bytes are
// gone or a saved file waits to be reopened, and its edit permission answers no while the file
// cannot be written (asked anew at every edit, since a file's attributes change under the editor).
// A file that cannot be written cannot be locked: it is read-only already. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Model/PieceTableBuffer.h"
#include "Storage/FileWritability.h"

namespace quarn {

class DocumentLock {
 public:
  struct Sources {
    // The session's file, if it has one.
    std::function<std::optional<std::filesystem::path>()> fileURL;
    // The session's buffer now: a permission handed to an earlier buffer answers no once replaced.
    std::function<std::shared_ptr<PieceTableBuffer>()> buffer;
    // The file's verdict; the system's by default, replaceable because tests run as root.
    std::function<FileWritability(const std::optional<std::filesystem::path>&)> writability = fileWritability;
  };

  explicit DocumentLock(Sources sources);
  ~DocumentLock();
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;

  bool isLockedByUser() const { return state_->lockedByUser; }
  // Writable or unknown (no file): only a file known not to take writes is read-only.
  bool isWritable() const;

  // Turns the user's lock on or off and sets the buffer's explicit lock to it; false, changing
  // nothing, when asked to lock a file that cannot be written. The caller then reapplies the
  // whole lock.
  bool toggle();
  // Another document was installed in the window.
  void clearUserLock() { state_->lockedByUser = false; }
  void reapply(bool originalBytesUnavailable, bool pendingRebaseline);

 private:
  struct State {
    Sources sources;
    bool lockedByUser = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quarn
