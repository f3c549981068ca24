/*
 * Opens piece table buffers for tests and runs the main queue until their line index reports its
 * end, so that callers start from a settled buffer.
 */
#include "support/TestBuffers.h"

#include <chrono>

#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/Patience.h"
#include "support/TestFiles.h"

namespace quarn::test {

bool waitForIndex(PieceTableBuffer& buffer) {
  // The existing handler is kept, still called for each report, and put back afterwards, even on a
  // timeout.
  auto previous = buffer.onIndexProgress();
  auto done = std::make_shared<bool>(false);
  buffer.setOnIndexProgress([done, previous](const LineIndex::Progress& report) {
    // Failure ends the wait too, so a true result means the indexing ended, not that it succeeded.
    if (report.finished || report.failed) *done = true;
    if (previous) previous(report);
  });
  // A remote file is read a page per ssh run, which a loaded machine makes slow.
  bool ok = MainQueue::runUntil([&] { return *done; }, kPatience);
  buffer.setOnIndexProgress(previous);
  return ok;
}

std::shared_ptr<PieceTableBuffer> openIndexed(std::shared_ptr<ContentProvider> provider, int64_t chunkSize,
                                              size_t addBlockSize) {
  auto buffer = std::make_shared<PieceTableBuffer>(std::move(provider), chunkSize,
                                                   std::make_shared<MainQueueScheduler>(), addBlockSize);
  // Null means the wait ran out; a buffer whose index failed is still returned.
  if (!waitForIndex(*buffer)) return nullptr;
  return buffer;
}

std::shared_ptr<PieceTableBuffer> openIndexed(std::string_view content, int64_t chunkSize, size_t addBlockSize) {
  return openIndexed(std::make_shared<InMemoryContentProvider>(toBytes(content)), chunkSize, addBlockSize);
}

std::string contentOf(const PieceTableBuffer& buffer) { return toString(buffer.bytes({0, buffer.byteCount()})); }

}  // namespace quarn::test
