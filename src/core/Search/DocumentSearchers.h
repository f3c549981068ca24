#pragma once
// Picks the search of a document: on the host when its provider can search there, otherwise in
// this process over the reader function (the editor's snapshot). The find bar asks again without a
// provider once the document is edited, so edits are always searched locally.
#include <cstdint>
#include <memory>

#include "Model/ContentProvider.h"
#include "Search/DocumentSearch.h"
#include "Search/LocalDocumentSearch.h"

namespace quarn::DocumentSearchers {

std::shared_ptr<DocumentSearch> standard(const std::shared_ptr<ContentProvider>& provider, int64_t bomLength,
                                         LocalDocumentSearch::ReaderFunction localReader);

}  // namespace quarn::DocumentSearchers
