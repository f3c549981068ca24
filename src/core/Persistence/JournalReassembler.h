#pragma once
// Rebuilds a document from a journal's plan and the file on disk: added bytes as stored, original
// ranges read back from the provider in bounded chunks. The last chunk read serves every range that
// falls inside it, so a plan of millions of short ranges of nearby bytes reads the file once, not
// once per range. Every failure is a DocumentReadError. Any thread.
#include <cstdint>
#include <vector>

#include "Model/ContentProvider.h"
#include "Model/SaveSegment.h"
#include "Persistence/DeltaJournal.h"

namespace quarn::JournalReassembler {

inline constexpr int64_t kReadChunkSize = 1'048'576;

// The plan's total byte count. Throws "Invalid recovery range" for a negative original range and
// "Recovered document is too large" when the sum overflows.
int64_t reconstructedSize(const std::vector<SaveSegment>& plan);

// The bytes the plan stands for. Throws the size errors above before any read, then "Recovery
// range exceeds the original file" or "Could not read the complete recovery baseline"; throws
// JournalCancelled when the observer asks for it.
Bytes reconstruct(const std::vector<SaveSegment>& plan, ContentProvider& original, int64_t chunkSize = kReadChunkSize,
                  const JournalProgress* observer = nullptr);

}  // namespace quarn::JournalReassembler
