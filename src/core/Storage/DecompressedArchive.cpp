#include "Storage/DecompressedArchive.h"

#include <unistd.h>

#include "Persistence/DeltaJournal.h"
#include "platform/FileName.h"
#include "platform/UUID.h"

namespace quarn {

namespace {

// The UUID keeps copies apart; the archive's name, shortened when the whole would be too long for
// the folder, keeps what it says about the content.
std::filesystem::path copyURL(const std::filesystem::path& archiveURL, const std::filesystem::path& folder) {
  const std::string prefix = "quarn-gz-" + makeUUIDString() + "-";
  const std::string stem = archiveURL.filename().stem().string();
  return folder / (prefix + FileName::shortened(stem, FileName::maxBytes(folder) - prefix.size()));
}

}  // namespace

DecompressedArchive::DecompressedArchive(std::filesystem::path archive, const std::filesystem::path& temporaryDirectory)
    : archiveURL(std::move(archive)), temporaryURL(copyURL(archiveURL, temporaryDirectory)) {}

DecompressedArchive::~DecompressedArchive() {
  ::unlink(temporaryURL.c_str());
  DeltaJournalStore::remove(DeltaJournalStore::journalURL(temporaryURL));
}

}  // namespace quarn
