/*
 * Compares a read's file identity with the opened one and reports the first difference to a
 * callback. The atomic change_ keeps the finding, while lock_ guards the callback, which runs
 * after the lock is released.
 */
#include "Remote/HostFileReplacement.h"

namespace quarn {

namespace {

// The inode: the digits before the identity's first colon.
std::string_view inodeOf(std::string_view identity) { return identity.substr(0, identity.find(':')); }

}  // namespace

// Opened as "12:a" with 100 bytes, a read from "12:b" with 150 has grown; with 100 or fewer it has
// changed.
HostFileChange hostFileChange(std::string_view openedIdentity, int64_t openedSize,
                              std::optional<std::string_view> readIdentity, std::optional<int64_t> readSize) {
  if (!readIdentity || !readSize) return HostFileChange::changed;
  if (*readIdentity == openedIdentity && *readSize == openedSize) return HostFileChange::none;
  const std::string_view inode = inodeOf(openedIdentity);
  if (!inode.empty() && inode == inodeOf(*readIdentity) && *readSize > openedSize) return HostFileChange::grew;
  return HostFileChange::changed;
}

void HostFileReplacement::setOnReplacedOnHost(std::function<void()> callback) {
  bool changed;
  {
    std::lock_guard lock(lock_);
    onChange_ = callback;
    changed = isReplacedOnHost();
  }
  if (changed && callback) callback();
}

void HostFileReplacement::markChangedOnHost(HostFileChange change) const {
  HostFileChange none = HostFileChange::none;
  // The exchange succeeds only from none, so later findings return here. Storing the change before
  // reading the callback means one being set at the same moment is not missed.
  if (change == HostFileChange::none || !change_.compare_exchange_strong(none, change)) return;
  std::function<void()> callback;
  {
    std::lock_guard lock(lock_);
    callback = onChange_;
  }
  if (callback) callback();
}

}  // namespace quarn
