/*
 * Copies a document range to a writer piece by piece, and finishes the writer even when reading
 * ends early.
 */
#include "Persistence/RegionOps.h"

#include <algorithm>

namespace quarn::RegionOps {

namespace {

// Whether the copy reached its end; a read that delivers nothing ends it early.
bool copy(DocumentByteReader& reader, int64_t start, int64_t end, ByteWriter& writer, Bytes& scratch) {
  int64_t position = std::max<int64_t>(start, 0);
  const int64_t stop = std::min(reader.byteCount(), end);
  while (position < stop) {
    int64_t got = reader.read(position, scratch);
    if (got < 1) return false;
    // A read may bring bytes past the range's end, which must not be written.
    int64_t take = std::min(got, stop - position);
    writer.write(std::span<const uint8_t>(scratch.data(), size_t(take)));
    position += take;
  }
  return true;
}

}  // namespace

bool carve(DocumentByteReader& reader, ByteRange range, ByteWriter& writer, int64_t pieceSize) {
  Bytes scratch(size_t(std::max<int64_t>(pieceSize, 1)), 0);
  bool reachedEnd = copy(reader, range.lower, range.upper, writer, scratch);
  writer.finish();
  // The copy clamps both ends, so -5..10 still writes from 0 but answers false here.
  return reachedEnd && range.lower >= 0 && reader.byteCount() >= range.upper;
}

}  // namespace quarn::RegionOps
