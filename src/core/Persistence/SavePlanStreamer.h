#pragma once
// Writes a document's save plan into a file: original ranges are read from the provider at this
// moment and added bytes copied from the add buffer, chunk by chunk through one reused buffer, so
// memory stays at one chunk however large the document is. Original ranges of a local file are
// copied by the kernel instead (no pass through user memory; no data copied at all where the file
// system shares extents), with the same checks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Model/SavePlanSource.h"
#include "Persistence/AtomicSaver.h"
#include "platform/FileHandle.h"

namespace quarn {

struct SavePlanStreamer {
  static constexpr int64_t defaultChunkSize = 4'194'304;

  std::shared_ptr<SavePlanSource> source;
  int64_t chunkSize = defaultChunkSize;
  // Told on the writing thread after each chunk how many bytes of the plan are written.
  std::function<void(int64_t written)> onProgress = {};

  // Writes the plan at the handle's position; neither synchronises nor closes it. Throws
  // AtomicSaver::SaveError or the handle's write error.
  void stream(FileHandle& handle) const;
  // Saves the plan to the path atomically, preserving the destination's metadata. The outcome
  // carries the atomic saver's warning, if any.
  AtomicSaver::SaveOutcome save(const std::filesystem::path& to,
                                const AtomicSaver::StepCallback& beforeStepForTesting = nullptr) const;
};

}  // namespace quarn
