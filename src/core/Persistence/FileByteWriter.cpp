/*
 * Gathers small writes in memory and hands them to the file in larger blocks, holding back the
 * first failure for the caller.
 */
#include "Persistence/FileByteWriter.h"

namespace quarn {

void FileByteWriter::write(std::span<const uint8_t> bytes) {
  if (firstError_) return;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (int64_t(buffer_.size()) >= flushThreshold) flushBuffer();
}

void FileByteWriter::flushBuffer() {
  if (firstError_ || buffer_.empty()) return;
  try {
    handle.write(buffer_);
  } catch (...) {
    // The unwritten bytes stay buffered; later writes and flushes return early.
    firstError_ = std::current_exception();
    return;
  }
  buffer_.clear();  // keeps the capacity
}

}  // namespace quarn
