#pragma once
// Copies a range of a document into a writer in fixed-size pieces through one scratch buffer, so
// memory stays bounded however large the range is.
#include <cstdint>

#include "Model/ByteRange.h"
#include "Model/ByteWriter.h"
#include "Model/DocumentByteReader.h"

namespace quarn::RegionOps {

inline constexpr int64_t scratchSize = 65'536;

// Copies the range and finishes the writer. True only when the whole range was copied: the range
// starts at 0 or later, ends within the document, and every read delivered.
bool carve(DocumentByteReader& reader, ByteRange range, ByteWriter& writer, int64_t pieceSize = scratchSize);

}  // namespace quarn::RegionOps
