#include "Persistence/JournalReassembler.h"

#include <algorithm>
#include <limits>
#include <new>

#include "Model/DocumentReadError.h"

namespace quarn::JournalReassembler {

int64_t reconstructedSize(const std::vector<SaveSegment>& plan) {
  int64_t total = 0;
  for (const SaveSegment& segment : plan) {
    int64_t count = 0;
    if (segment.kind == SaveSegment::Kind::added) {
      count = int64_t(segment.bytes.size());
    } else {
      if (segment.range.lower < 0) throw DocumentReadError(0, "Invalid recovery range");
      count = segment.range.count();
    }
    if (count > std::numeric_limits<int64_t>::max() - total) {
      throw DocumentReadError(0, "Recovered document is too large");
    }
    total += count;
  }
  return total;
}

Bytes reconstruct(const std::vector<SaveSegment>& plan, ContentProvider& original, int64_t chunkSize) {
  const int64_t size = reconstructedSize(plan);
  const uint64_t available = original.byteCount();
  chunkSize = std::max<int64_t>(1, chunkSize);

  Bytes bytes;
  try {
    bytes.reserve(size_t(size));
  } catch (const std::exception&) {
    // Grown as it fills; a document that cannot be held fails there.
  }
  for (const SaveSegment& segment : plan) {
    if (segment.kind == SaveSegment::Kind::added) {
      bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
      continue;
    }
    const ByteRange range = segment.range;
    if (range.upper > 0 && uint64_t(range.upper) > available) {
      throw DocumentReadError(range.lower, "Recovery range exceeds the original file");
    }
    int64_t at = range.lower;
    while (at < range.upper) {
      const int64_t asked = std::min(chunkSize, range.upper - at);
      Bytes chunk = original.bytes({uint64_t(at), uint64_t(at + asked)});
      if (chunk.empty() || int64_t(chunk.size()) > asked) {
        throw DocumentReadError(at, "Could not read the complete recovery baseline");
      }
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      at += int64_t(chunk.size());
    }
  }
  return bytes;
}

}  // namespace quarn::JournalReassembler
