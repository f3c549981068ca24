/*
 * Takes a snapshot of a path's identity with stat and compares two such snapshots to name what
 * happened in between. The file's contents are not read. FileWatcher keeps the previous snapshot
 * and passes it in with a fresh one.
 */
#include "External/FileChangeClassifier.h"

#include <sys/stat.h>

namespace quarn {

std::optional<WatchedFileIdentity> WatchedFileIdentity::of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return WatchedFileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size),
                             int64_t(status.st_mtim.tv_sec), int64_t(status.st_mtim.tv_nsec)};
}

namespace FileChangeClassifier {

std::string_view toString(Verdict verdict) {
  switch (verdict) {
    case Verdict::unchanged: return "unchanged";
    case Verdict::appeared: return "appeared";
    case Verdict::deleted: return "deleted";
    case Verdict::replaced: return "replaced";
    case Verdict::modified: return "modified";
  }
  return "";
}

Verdict classify(const std::optional<WatchedFileIdentity>& previous,
                 const std::optional<WatchedFileIdentity>& current) {
  // Absent both times is unchanged, so a file that stays missing is not reported again.
  if (!previous) return current ? Verdict::appeared : Verdict::unchanged;
  if (!current) return Verdict::deleted;
  // Tested before size and time: another file moved onto the path is a replacement even if both
  // match. Inode numbers are unique only within a device, hence both fields.
  if (previous->dev != current->dev || previous->ino != current->ino) return Verdict::replaced;
  if (previous->size == current->size && previous->mtimeSeconds == current->mtimeSeconds &&
      previous->mtimeNanoseconds == current->mtimeNanoseconds) {
    return Verdict::unchanged;
  }
  return Verdict::modified;
}

}  // namespace FileChangeClassifier

}  // namespace quarn
