/*
 * Turns a save plan back into document bytes in two passes. reconstructedSize() first adds up the
 * plan, which rejects negative starts and overflowing sums before the provider's bytes are read;
 * reconstruct() then appends the segments in plan order. Added segments carry their own bytes,
 * while original ranges are served from one window that moves when a needed offset lies outside
 * it.
 */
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
    // Compared by subtraction because total + count could itself overflow.
    if (count > std::numeric_limits<int64_t>::max() - total) {
      throw DocumentReadError(0, "Recovered document is too large");
    }
    total += count;
  }
  return total;
}

Bytes reconstruct(const std::vector<SaveSegment>& plan, ContentProvider& original, int64_t chunkSize,
                  const JournalProgress* observer) {
  const int64_t size = reconstructedSize(plan);
  const uint64_t available = original.byteCount();
  chunkSize = std::max<int64_t>(1, chunkSize);

  Bytes bytes;
  try {
    bytes.reserve(size_t(size));
  } catch (const std::exception&) {
    // Grown as it fills; a document that cannot be held fails there.
  }
  // Told every mebibyte rebuilt, and asked whether to go on every few thousand entries.
  size_t nextReport = 0;
  uint64_t sinceAsked = 0;
  // Runs before each segment, so the first report says 0 bytes and the next waits until at least
  // 1,048,576 more are rebuilt.
  auto step = [&] {
    if (!observer) return;
    if (++sinceAsked % 4096 == 0 && observer->cancelled && observer->cancelled()) throw JournalCancelled();
    if (bytes.size() >= nextReport) {
      if (observer->progress) observer->progress(bytes.size(), uint64_t(size));
      nextReport = bytes.size() + (size_t(1) << 20);
    }
  };
  // The last chunk read from the file, from `windowStart`.
  Bytes window;
  int64_t windowStart = 0;
  for (const SaveSegment& segment : plan) {
    step();
    if (segment.kind == SaveSegment::Kind::added) {
      bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
      continue;
    }
    const ByteRange range = segment.range;
    // The sign test keeps a negative upper from turning into a huge unsigned value; such a range
    // is reversed and copies nothing.
    if (range.upper > 0 && uint64_t(range.upper) > available) {
      throw DocumentReadError(range.lower, "Recovery range exceeds the original file");
    }
    int64_t at = range.lower;
    while (at < range.upper) {
      const int64_t windowEnd = windowStart + int64_t(window.size());
      // With a window of 100..200 and a range of 150..260, this copies 50 bytes, moves on to 200
      // and then reads a new window there.
      if (at >= windowStart && at < windowEnd) {
        const int64_t count = std::min(range.upper, windowEnd) - at;
        bytes.insert(bytes.end(), window.begin() + (at - windowStart), window.begin() + (at - windowStart + count));
        at += count;
        continue;
      }
      if (observer && observer->cancelled && observer->cancelled()) throw JournalCancelled();
      // Read on past the range, up to a chunk: the ranges after it are often close by.
      const int64_t asked = std::min(chunkSize, int64_t(available) - at);
      window = original.bytes({uint64_t(at), uint64_t(at + asked)});
      windowStart = at;
      // A short read is accepted, since the loop asks again from where the window ends; an empty
      // one would make no progress.
      if (window.empty() || int64_t(window.size()) > asked) {
        throw DocumentReadError(at, "Could not read the complete recovery baseline");
      }
    }
  }
  return bytes;
}

}  // namespace quarn::JournalReassembler
