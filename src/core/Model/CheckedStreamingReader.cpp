/*
 * Passes reads on only while each one starts where the last one ended; the first breach is kept in
 * failure_, makes later reads return 0 and is thrown by verifyComplete().
 */
#include "Model/CheckedStreamingReader.h"

#include <algorithm>

namespace quarn {

int64_t CheckedStreamingReader::read(int64_t from, std::span<uint8_t> into) {
  if (failure_) return 0;
  // An empty buffer counts as a failure, since its 0 would look like the end.
  if (from > byteCount_ || from != nextOffset_ || into.empty()) {
    failure_.emplace(from, "Invalid sequential read");
    return 0;
  }
  if (from == byteCount_) return 0;
  int64_t got = source->read(from, into);
  // Fewer bytes than asked for are accepted and the next read goes on from there; nothing at all,
  // or more than fits, is a failure.
  if (got >= 1 && got <= std::min<int64_t>(byteCount_ - from, int64_t(into.size()))) {
    nextOffset_ += got;
    return got;
  }
  failure_.emplace(from, "Could not read the complete document");
  return 0;
}

void CheckedStreamingReader::verifyComplete() const {
  if (failure_) throw *failure_;
  if (nextOffset_ != byteCount_) throw DocumentReadError(nextOffset_, "Could not read the complete document");
}

}  // namespace quarn
