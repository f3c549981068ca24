#pragma once
// Reads byte ranges that come mostly in document order (the rows of a snapshot, one after the
// other) through one reused block: a range inside the block is a view of it, and one outside
// refills the block from the range's start. A pass over millions of short rows then costs one read
// per block instead of one per row.
#include <cstdint>
#include <span>

#include "Model/ByteRange.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

class ReadAheadBlock {
 public:
  static constexpr int64_t kDefaultBlockSize = 1'048'576;

  // The reader must not change while the block is used; the block keeps a reference to it.
  explicit ReadAheadBlock(DocumentByteReader& reader, int64_t blockSize = kDefaultBlockSize);

  struct Slice {
    // The range's bytes from its start: all of them, or those before the first read that failed.
    std::span<const uint8_t> bytes;
    // Where that read started (it returned nothing, or more than it was asked for); -1 when none
    // failed.
    int64_t failedAt = -1;
  };
  // The view is valid until the next call. A range longer than the block gets a block its size.
  Slice read(ByteRange range);

 private:
  DocumentByteReader& reader_;
  const int64_t blockSize_;
  Bytes buffer_;
  int64_t start_ = 0;
  int64_t length_ = 0;
};

}  // namespace quarn
