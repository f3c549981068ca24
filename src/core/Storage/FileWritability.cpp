#include "Storage/FileWritability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quarn {

FileWritability fileWritability(const std::optional<std::filesystem::path>& url) {
  if (!url || url->empty()) return FileWritability::unknown;
  struct statx info {};
  if (::statx(AT_FDCWD, url->c_str(), 0, STATX_BASIC_STATS, &info) != 0) return FileWritability::unknown;
  if ((info.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (info.stx_attributes & STATX_ATTR_IMMUTABLE)) {
    return FileWritability::immutable;
  }
  struct statvfs volume {};
  if (::statvfs(url->c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) return FileWritability::readOnlyVolume;
  if (::access(url->c_str(), W_OK) != 0) return FileWritability::noWriteAccess;
  // An append-only file passes the permission test, but neither a save by rename nor an in-place
  // write may change it; for the user it is a file they may not write.
  if ((info.stx_attributes_mask & STATX_ATTR_APPEND) && (info.stx_attributes & STATX_ATTR_APPEND)) {
    return FileWritability::noWriteAccess;
  }
  return FileWritability::writable;
}

}  // namespace quarn
