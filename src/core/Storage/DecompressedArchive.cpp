#include "Storage/DecompressedArchive.h"

#include <unistd.h>

#include "Persistence/DeltaJournal.h"
#include "platform/UUID.h"

namespace quarn {

DecompressedArchive::DecompressedArchive(std::filesystem::path archive, const std::filesystem::path& temporaryDirectory)
    : archiveURL(std::move(archive)),
      temporaryURL(temporaryDirectory /
                   ("quarn-gz-" + makeUUIDString() + "-" + archiveURL.filename().stem().string())) {}

DecompressedArchive::~DecompressedArchive() {
  ::unlink(temporaryURL.c_str());
  DeltaJournalStore::remove(DeltaJournalStore::journalURL(temporaryURL));
}

}  // namespace quarn
