/*
 * Carves a selection into a durable stream and throws from within the body when it comes up short.
 */
#include "Persistence/SelectionExporter.h"

#include "Persistence/DurableByteStream.h"
#include "Persistence/RegionOps.h"

namespace quarn::SelectionExporter {

AtomicSaver::SaveOutcome exportRange(ByteRange range, DocumentByteReader& reader, const std::filesystem::path& to) {
  return DurableByteStream::write(to, [&](FileByteWriter& writer) {
    bool complete = RegionOps::carve(reader, range, writer);
    // Comes first so that a write error wins over IncompleteRead.
    writer.checkForError();
    if (!complete) throw IncompleteRead();
  });
}

}  // namespace quarn::SelectionExporter
