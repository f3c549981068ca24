#pragma once
// The provider of a document decompressed from a gzip archive: the bytes of the plain copy, which
// can only be saved under a new name, never onto the archive or the copy itself.
#include <memory>

#include "Model/ContentProvider.h"
#include "Storage/DecompressedArchive.h"
#include "Storage/LocalFileProvider.h"

namespace quarn {

inline constexpr char kArchiveStorageDescription[] = "Decompressed archive · Save As required";
inline constexpr char kArchiveSaveAsMessage[] = "Save a decompressed copy. The original archive will remain unchanged.";
// The refusal of a write that is not a Save As to another file.
inline constexpr char kArchiveSaveRefusal[] =
    "This document was decompressed from an archive. Use Save As to save a separate plain file; the original "
    "archive cannot be updated yet.";

// A provider over the copy, holding the archive owner (and so the copy) for its whole life. It is
// also a CrashSafeFallbackStorage, FileBaselineProviding, OriginalByteAvailability and
// SaveAsRequiredStorage, answering through the copy's provider.
std::shared_ptr<ContentProvider> makeArchiveProvider(std::shared_ptr<DecompressedArchive> owner,
                                                     std::shared_ptr<LocalFileProvider> source);

}  // namespace quarn
