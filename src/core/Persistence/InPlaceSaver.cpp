/*
 * Saves by overwriting parts of an existing file through positioned writes. The plan is first
 * reduced to the regions that differ, which also decides whether this kind of save applies at all.
 * The file is then opened once, and the size and identity checks run on that same descriptor the
 * writes use. Every refusal comes before the first write, so only a failing write or fsync can
 * leave changes behind.
 */
#include "Persistence/InPlaceSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemCalls.h"
#include "platform/SystemError.h"

namespace quarn::InPlaceSaver {

namespace {

// Closes the descriptor on every way out; close errors after a successful fsync change nothing.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops because pwrite may accept fewer bytes than asked: if 4 of 10 bytes at offset 100 are
// taken, the next call sends 6 at 104.
void writeRegion(int fd, const ChangedRegion& region) {
  const uint8_t* source = region.bytes.data();
  size_t left = region.bytes.size();
  int64_t offset = region.offset;
  while (left > 0) {
    ssize_t n = sys::pwrite(fd, source, left, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InPlaceError("in-place write failed (" + systemErrorText(errno) + ")");
    if (n == 0) throw InPlaceError("in-place write made no progress");
    source += n;
    left -= size_t(n);
    offset += n;
  }
}

}  // namespace

// Walks the plan with the output position. For size 10, 4 original bytes from 0, 2 new ones, then
// 4 original from 6 give one region at 4; with 3 new bytes the position is 7, not 6, and the
// result is nullopt.
std::optional<std::vector<ChangedRegion>> changedRegions(const std::vector<SaveSegment>& plan, int64_t originalSize) {
  std::vector<ChangedRegion> regions;
  int64_t position = 0;
  for (const SaveSegment& segment : plan) {
    if (segment.kind == SaveSegment::Kind::original) {
      if (segment.range.lower != position) return std::nullopt;
      position += segment.range.count();
    } else {
      regions.push_back({position, segment.bytes});
      position += int64_t(segment.bytes.size());
    }
  }
  // Catches a cut or lengthened tail, which no later original segment would reveal.
  if (position != originalSize) return std::nullopt;
  return regions;
}

bool save(const std::vector<SaveSegment>& plan, const std::filesystem::path& url, int64_t originalSize,
          const std::optional<FileIdentity>& baseline, bool openedThroughLink) {
  std::optional<std::vector<ChangedRegion>> regions = changedRegions(plan, originalSize);
  if (!regions) return false;
  const std::string name = url.filename().string();
  if (!baseline) {
    throw InPlaceError("cannot verify that " + name + " is the file that was opened; refusing in-place write");
  }

  // O_NONBLOCK keeps a path swapped for a FIFO from hanging the open; the check below refuses it.
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (openedThroughLink ? 0 : O_NOFOLLOW);
  // Without O_CREAT or O_TRUNC, a missing file fails here and the unchanged bytes stay in place.
  Descriptor file{sys::open(url.c_str(), flags)};
  if (file.fd < 0) throw InPlaceError("cannot open " + name + " for writing");

  struct stat status {};
  if (sys::fstat(file.fd, &status) != 0)
    throw InPlaceError("cannot stat " + name + " (" + systemErrorText(errno) + ")");
  if (int64_t(status.st_size) != originalSize) {
    throw InPlaceError("file changed on disk since edit; refusing in-place write");
  }
  FileIdentity now = FileIdentity::fromStat(status);
  bool sameFile = S_ISREG(status.st_mode) && originalSize == baseline->size && now.inode == baseline->inode &&
                  now.mtimeSeconds == baseline->mtimeSeconds && (!baseline->device || *baseline->device == *now.device);
  if (!sameFile) throw InPlaceError("file replaced on disk since edit; refusing in-place write");

  for (const ChangedRegion& region : *regions) writeRegion(file.fd, region);
  if (sys::fsync(file.fd) != 0) throw InPlaceError("fsync failed (" + systemErrorText(errno) + ")");
  return true;
}

}  // namespace quarn::InPlaceSaver
