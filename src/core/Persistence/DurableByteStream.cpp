#include "Persistence/DurableByteStream.h"

#include "Persistence/AtomicSaver.h"

namespace quarn::DurableByteStream {

void write(const std::filesystem::path& to, const std::function<void(FileByteWriter&)>& body) {
  AtomicSaver::write(to, AtomicSaver::MetadataPolicy::preserve, nullptr, [&](FileHandle& handle) {
    FileByteWriter writer(handle);
    body(writer);
    writer.finish();
    writer.checkForError();
  });
}

}  // namespace quarn::DurableByteStream
