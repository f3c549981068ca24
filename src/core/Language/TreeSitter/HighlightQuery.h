#pragma once
// What the highlighters share: finding and compiling a pack's highlight query, and turning the
// captures of a query run into spans.
#include <tree_sitter/api.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "Language/HighlightKind.h"
#include "Language/TreeSitter/GrammarPack.h"
#include "Language/TreeSitter/TreeSitterHandles.h"

namespace quarn {

// The file of a resource of the program's bundle, by base name and extension ("json-highlights",
// "scm"); nothing when the bundle has none. The application hands in its bundle's lookup.
using ResourceLocator =
    std::function<std::optional<std::filesystem::path>(std::string_view resource, std::string_view extension)>;

// The pack's query, read whole from its "scm" resource and compiled for the pack's language; null
// when the resource is missing or unreadable or does not compile.
QueryHandle loadHighlightQuery(const GrammarPack& pack, const ResourceLocator& resources);

// Runs the query over the node (within the byte range, when one is given) and calls `visit` with
// the node and the kind of every capture the pack colours, match by match, capture by capture.
void forEachColouredCapture(const TSQuery* query, TSQueryCursor* cursor, TSNode node,
                            std::optional<std::pair<uint32_t, uint32_t>> byteRange, CaptureKindMap captureKind,
                            const std::function<void(TSNode, HighlightKind)>& visit);

}  // namespace quarn
