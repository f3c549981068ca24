/*
 * Chooses between host and local search by a dynamic cast, which yields null for a null provider
 * too, so callers force a local search by passing none.
 */
#include "Search/DocumentSearchers.h"

#include "Search/HostSearchable.h"
#include "Search/RemoteDocumentSearch.h"

namespace quarn::DocumentSearchers {

std::shared_ptr<DocumentSearch> standard(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength,
                                         LocalDocumentSearch::ReaderFunction localReader) {
  if (auto host = std::dynamic_pointer_cast<HostSearchable>(provider)) {
    // The unsigned size is capped first, so the conversion cannot turn negative.
    return RemoteDocumentSearch::create(std::move(host), int64_t(std::min<uint64_t>(provider->byteCount(), INT64_MAX)),
                                        RemoteDocumentSearch::kChunk, bomLength);
  }
  return std::make_shared<LocalDocumentSearch>(BoyerMooreSearcher(), std::move(localReader));
}

}  // namespace quarn::DocumentSearchers
