#pragma once
// A file on a host that another program may change while a document shows it: put a new file at
// its path, rewrite or truncate it in place, or append to it. Each page comes with the identity
// (inode, size, modification time) of the very file it was read from, and a page whose file is no
// longer the one opened is no page, since its bytes would land at the old file's offsets. From the
// first such page on the provider reads nothing more from the host and says so, once, and whether
// the file only grew (the same inode, longer) or changed otherwise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace quarn {

enum class HostFileChange { none, grew, changed };

// How the file a read came from stands to the one opened, from their identities: the same one
// (identities equal), the same inode grown longer, or anything else. An identity the host did not
// print (nothing) is another file.
HostFileChange hostFileChange(std::string_view openedIdentity, int64_t openedSize,
                              std::optional<std::string_view> readIdentity, std::optional<int64_t> readSize);

class HostFileReplacement {
 public:
  virtual ~HostFileReplacement() = default;
  // A read found that the file is no longer the one that was opened.
  bool isReplacedOnHost() const { return change_.load() != HostFileChange::none; }
  // What it found: grew or changed (none before).
  HostFileChange changeOnHost() const { return change_.load(); }
  // Called on the thread whose read found the change, or at once when set after a read did.
  void setOnReplacedOnHost(std::function<void()> callback);

 protected:
  // The first change found stays; the callback hears of it once.
  void markChangedOnHost(HostFileChange change) const;

 private:
  mutable std::atomic<HostFileChange> change_{HostFileChange::none};
  mutable std::mutex lock_;
  std::function<void()> onChange_;
};

}  // namespace quarn
