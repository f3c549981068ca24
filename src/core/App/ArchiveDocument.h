#pragma once
// Opening a gzip file as a document, and the save rules of such a document, without the window.
// The archive is inflated into a plain copy in the user's private temporary folder; the copy is
// opened through an archive provider that keeps it alive and deletes it (with its journal) when
// the document goes away. Such a document is only ever saved under a new name.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Model/ContentProvider.h"
#include "Storage/GzipDecompressor.h"

namespace quarn {

namespace ArchiveDocument {

struct Prepared {
  std::shared_ptr<ContentProvider> provider;
  std::filesystem::path temporaryURL;
};

// Inflates the archive into a new copy in the folder (the private temporary folder by default)
// and opens the copy. Safe on any thread: the options carry the cancellation token and the
// progress callback. Throws; on any failure nothing is left at the copy's path.
Prepared prepare(const std::filesystem::path& archiveURL, const GzipDecompressor::Options& options = {},
                 const std::optional<std::filesystem::path>& temporaryDirectory = std::nullopt);

// What the Save As panel shows: the proposed file name and the panel's message, if any.
struct SaveAsProposal {
  std::string name;
  std::string message;
  friend bool operator==(const SaveAsProposal&, const SaveAsProposal&) = default;
};
// For storage that requires Save As, the source's name without its last extension and the
// storage's message; otherwise the document's name, or "Untitled.txt" for an untitled one.
SaveAsProposal saveAsProposal(ContentProvider* provider, const std::optional<std::filesystem::path>& fileURL);

// A plain save of storage that requires Save As goes to Save As instead.
bool saveRequiresSaveAs(ContentProvider* provider);

// Refuses a write of storage that requires Save As unless a target is given that the storage
// allows (never the archive or its copy). Throws AtomicSaver::SaveError with the archive refusal.
void checkWriteAllowed(ContentProvider* provider, const std::optional<std::filesystem::path>& target);

}  // namespace ArchiveDocument

}  // namespace quarn
