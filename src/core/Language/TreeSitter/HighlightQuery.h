#pragma once
// What the highlighters share: finding and compiling a pack's highlight query, and turning the
// captures of a query run into spans.
#include <tree_sitter/api.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Language/HighlightKind.h"
#include "Language/TreeSitter/GrammarPack.h"
#include "Language/TreeSitter/TreeSitterHandles.h"

namespace quarn {

// The file of a resource of the program's bundle, by base name and extension ("json-highlights",
// "scm"); nothing when the bundle has none. The application hands in its bundle's lookup.
using ResourceLocator =
    std::function<std::optional<std::filesystem::path>(std::string_view resource, std::string_view extension)>;

struct CompiledQuery {
  QueryHandle query;
  std::string source;
};

// The pack's query, read whole from its "scm" resource and compiled for the pack's language;
// nothing when the resource is missing or unreadable or does not compile.
std::optional<CompiledQuery> loadHighlightQuery(const GrammarPack& pack, const ResourceLocator& resources);

// The query's patterns that are one node and its captures ("(string) @string",
// "[(true) (false)] @constant.builtin"), which say what a node is coloured without looking at any
// other node.
class SingleNodePatterns {
 public:
  SingleNodePatterns(const TSQuery* query, std::string_view source, CaptureKindMap captureKind);
  // The kinds those patterns give the node, in pattern order.
  void forEachKind(TSNode node, const std::function<void(HighlightKind)>& visit) const;

 private:
  // By node type; anonymous nodes (literal tokens) are told apart by a leading quotation mark.
  std::unordered_map<std::string, std::vector<HighlightKind>> kinds_;
};

// Where to run a query so that its cost follows the range, not the document. Tree-sitter's query
// cursor looks at every child of a node it enters, also those before and after its byte range, so a
// run from the root over a screen of an array of a million elements looks at a million nodes. Only
// nodes on the ways from the root to the two ends of the range have children outside it; when one
// of those has more than kMaxChildrenStepped of them (a long list), the runs start below it: the
// nodes above it run over the part of the range that leaves out their child leading to it, and the
// list's children overlapping the range run over the range. The lists themselves are coloured by
// the patterns of one node only. What is given up is a pattern of several nodes rooted at such a
// list, or capturing a child that leads to one, which no highlight query of ours has.
struct QueryRuns {
  static constexpr int64_t kMaxChildrenStepped = 64;

  struct Run {
    TSNode node;
    uint32_t lower = 0;
    uint32_t upper = 0;
  };
  std::vector<Run> runs;
  std::vector<TSNode> singleNodeOnly;
};
QueryRuns queryRuns(TSNode root, uint32_t lower, uint32_t upper);

// The kind of each of the query's captures, by capture index; nothing for those left uncoloured.
using CaptureKinds = std::vector<std::optional<HighlightKind>>;
CaptureKinds captureKinds(const TSQuery* query, CaptureKindMap captureKind);

// Runs the query over the node (within the byte range, when one is given) and calls `visit` with
// the node and the kind of every coloured capture, match by match, capture by capture.
void forEachColouredCapture(const TSQuery* query, TSQueryCursor* cursor, TSNode node,
                            std::optional<std::pair<uint32_t, uint32_t>> byteRange, const CaptureKinds& kinds,
                            const std::function<void(TSNode, HighlightKind)>& visit);

}  // namespace quarn
