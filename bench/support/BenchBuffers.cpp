/*
 * Opens a file as a buffer and runs the main queue until its line index is complete, so that
 * benchmarks start from a settled document.
 */
#include "support/BenchBuffers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"

namespace quarn::bench {

std::shared_ptr<PieceTableBuffer> openIndexed(const std::filesystem::path& file) {
  auto buffer = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(file), 4 << 20,
                                                   std::make_shared<MainQueueScheduler>());
  // A failed index ends the wait too, so the check below must ask again whether indexing finished.
  bool indexed = MainQueue::runUntil([&] { return buffer->isFullyIndexed() || buffer->index()->isFailed(); },
                                     std::chrono::minutes(5));
  if (!indexed || !buffer->isFullyIndexed()) {
    std::fprintf(stderr, "benchmark input: the line index of %s did not finish\n", file.c_str());
    std::abort();
  }
  MainQueue::drain();
  return buffer;
}

}  // namespace quarn::bench
