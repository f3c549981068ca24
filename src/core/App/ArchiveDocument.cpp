/*
 * Couples the lifetime of an inflated copy to the provider that reads it, and derives the save
 * rules from the provider's type. Those rules hang on one dynamic_cast to SaveAsRequiredStorage,
 * so a null provider counts as ordinary storage.
 */
#include "App/ArchiveDocument.h"

#include "Persistence/AtomicSaver.h"
#include "Storage/ArchiveProvider.h"
#include "Storage/PrivateTemporaryFolder.h"

namespace quarn::ArchiveDocument {

Prepared prepare(const std::filesystem::path& archiveURL, const GzipDecompressor::Options& options,
                 const std::optional<std::filesystem::path>& temporaryDirectory) {
  const std::filesystem::path folder = temporaryDirectory ? *temporaryDirectory : PrivateTemporaryFolder::path();
  // Released on any failure below, which deletes whatever exists at the copy's path.
  auto archive = std::make_shared<DecompressedArchive>(archiveURL, folder);
  // The copy must be complete before a file provider opens it.
  GzipDecompressor::decompress(archiveURL, archive->temporaryURL, options);
  auto source = std::make_shared<LocalFileProvider>(archive->temporaryURL);
  // The path is copied out first, because the next line moves the archive away.
  const std::filesystem::path temporaryURL = archive->temporaryURL;
  return {makeArchiveProvider(std::move(archive), std::move(source)), temporaryURL};
}

SaveAsProposal saveAsProposal(ContentProvider* provider, const std::optional<std::filesystem::path>& fileURL) {
  if (auto* storage = dynamic_cast<SaveAsRequiredStorage*>(provider)) {
    // Only the last extension goes: "log.txt.gz" is proposed as "log.txt".
    return {storage->sourceURL().stem().string(), storage->saveAsMessage()};
  }
  if (fileURL && !fileURL->filename().empty()) return {fileURL->filename().string(), {}};
  return {"Untitled.txt", {}};
}

bool saveRequiresSaveAs(ContentProvider* provider) { return dynamic_cast<SaveAsRequiredStorage*>(provider) != nullptr; }

void checkWriteAllowed(ContentProvider* provider, const std::optional<std::filesystem::path>& target) {
  auto* storage = dynamic_cast<SaveAsRequiredStorage*>(provider);
  if (!storage) return;
  // A missing target means a save in place, which is refused just like a target the storage
  // rejects.
  if (!target || !storage->allowsExport(*target)) throw AtomicSaver::SaveError(kArchiveSaveRefusal);
}

}  // namespace quarn::ArchiveDocument
