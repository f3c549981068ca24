#pragma once
// A provider whose bytes lie in a local file can copy a range straight into another open file
// inside the kernel (copy_file_range): nothing passes through user memory, and file systems that
// share extents copy no data at all. Saves use it for the original ranges of a document.
#include <cstdint>

namespace quarn {

class FileRangeCopying {
 public:
  struct Result {
    int64_t copied = 0;
    // The kernel could not copy (another file system, no support, or an error on either side):
    // the caller goes on from offset + copied with ordinary reads and writes, which report what
    // failed precisely.
    bool unsupported = false;
  };

  virtual ~FileRangeCopying() = default;
  // Appends up to count bytes from the offset to the descriptor at its current position. With the
  // rules of ContentProvider::read: fewer bytes than asked for, without `unsupported`, means the
  // original bytes could not be read (the range runs past the end, or the file changed).
  virtual Result copyRange(uint64_t offset, int64_t count, int toFD) = 0;
};

}  // namespace quarn
