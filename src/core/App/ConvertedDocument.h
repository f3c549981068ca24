#pragma once
// The UTF-8 text a document was converted to, held in memory, standing in for the storage it was
// read from so that the converted document saves where the original did: a file on a host without
// the agent is still uploaded only over the file it was opened from; one on a host with the agent
// still goes through its handle there (the whole text travelling as new bytes, since the host's
// file holds none of them); a decompressed copy is still saved under a new name only. Nothing else
// of the source carries over: the host's line index and search describe the original bytes.
#include <memory>

#include "Model/ByteRange.h"
#include "Model/ContentProvider.h"

namespace quarn::ConvertedDocument {

inline constexpr const char* kStorageDescription = "In-memory (converted to UTF-8)";

std::shared_ptr<ContentProvider> provider(Bytes text, std::shared_ptr<ContentProvider> source);

}  // namespace quarn::ConvertedDocument
