/*
 * Walks the plan's spans in order and cuts each into steps of at most chunkSize bytes. An original
 * step first tries the provider's own range copy, if it has one, and otherwise reads into the
 * reused buffer, as added steps do. Once the range copy answers unsupported, it is not tried again
 * during the save. A step whose bytes cannot all be had throws, which ends the atomic write that
 * save() wraps around it.
 */
#include "Persistence/SavePlanStreamer.h"

#include <algorithm>
#include <string>

#include "Model/FileRangeCopying.h"

namespace quarn {

void SavePlanStreamer::stream(FileHandle& handle) const {
  if (chunkSize < 1) throw AtomicSaver::SaveError("Save chunk size must be positive.");
  const std::vector<SaveSpan> spans = source->saveSpans();
  std::shared_ptr<ContentProvider> provider;
  FileRangeCopying* kernelCopy = nullptr;
  Bytes chunk;
  auto incomplete = [](int64_t wanted, int64_t got) {
    return AtomicSaver::SaveError("Could not read the complete document (expected " + std::to_string(wanted) +
                                  " bytes, received " + std::to_string(std::max<int64_t>(got, 0)) +
                                  "). The file was not saved.");
  };
  int64_t written = 0;
  const auto advanced = [&](int64_t bytes) {
    written += bytes;
    if (onProgress && bytes > 0) onProgress(written);
  };
  for (const SaveSpan& span : spans) {
    if (span.range.lower < 0) throw AtomicSaver::SaveError("Save span contains a negative byte offset.");
    for (int64_t at = span.range.lower; at < span.range.upper;) {
      int64_t wanted = std::min(span.range.upper - at, chunkSize);
      const bool original = span.kind == SaveSpan::Kind::original;
      // Fetched at the first original span, so a plan of added bytes alone never asks for a
      // provider.
      if (original && !provider) {
        provider = source->contentProvider();
        kernelCopy = dynamic_cast<FileRangeCopying*>(provider.get());
      }
      if (original && kernelCopy) {
        FileRangeCopying::Result copied = kernelCopy->copyRange(uint64_t(at), wanted, handle.fileDescriptor());
        if (!copied.unsupported && copied.copied != wanted) throw incomplete(wanted, copied.copied);
        at += copied.copied;
        advanced(copied.copied);
        if (!copied.unsupported) continue;
        // The rest of the save goes through memory.
        kernelCopy = nullptr;
        // The range copy may have done part of the step: of 100 bytes wanted with 30 copied, the
        // offset has moved by 30 and the remaining 70 are read below.
        wanted -= copied.copied;
        if (wanted == 0) continue;
      }
      // The buffer only grows, so a later step may use just its front.
      if (int64_t(chunk.size()) < wanted) chunk.resize(size_t(wanted));
      std::span<uint8_t> into(chunk.data(), size_t(wanted));
      int64_t got = 0;
      if (original) {
        // A null provider counts as 0 bytes received and so fails the check below.
        got = provider ? int64_t(provider->read(uint64_t(at), into)) : 0;
      } else {
        got = source->copyAddedBytes(at, into);
      }
      if (got != wanted) throw incomplete(wanted, got);
      handle.write(into);
      at += wanted;
      advanced(wanted);
    }
  }
}

AtomicSaver::SaveOutcome SavePlanStreamer::save(const std::filesystem::path& to,
                                                const AtomicSaver::StepCallback& beforeStepForTesting) const {
  return AtomicSaver::write(to, AtomicSaver::MetadataPolicy::preserve, beforeStepForTesting,
                            [this](FileHandle& handle) { stream(handle); });
}

}  // namespace quarn
