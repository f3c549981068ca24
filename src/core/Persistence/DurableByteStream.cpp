/*
 * Runs a producer's body against a buffered writer inside an atomic save.
 */
#include "Persistence/DurableByteStream.h"

namespace quarn::DurableByteStream {

AtomicSaver::SaveOutcome write(const std::filesystem::path& to, const std::function<void(FileByteWriter&)>& body) {
  return AtomicSaver::write(to, AtomicSaver::MetadataPolicy::preserve, nullptr, [&](FileHandle& handle) {
    FileByteWriter writer(handle);
    body(writer);
    writer.finish();
    // Comes after finish(), whose last flush can fail too; the writer only stores errors.
    writer.checkForError();
  });
}

}  // namespace quarn::DurableByteStream
