#pragma once
// The vocabulary in which views ask a document about its structure: foldable regions, the containers
// around an offset, the breadcrumb, the outline and the nesting depth. A syntax tree and the
// indentation of plain text both answer it; consumers never know which one they talk to.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Language/SymbolKind.h"
#include "Model/ByteRange.h"

namespace quarn {

// One syntactic or outline region. `endLine` is the row of a syntax node's end point, or the last line
// belonging to an outline region.
struct StructureNode {
  std::string type;  // the grammar's node type, "header" in outline mode, empty when unknown
  ByteRange byteRange;
  int64_t startLine = 0;
  int64_t endLine = 0;

  friend bool operator==(const StructureNode&, const StructureNode&) = default;
};

struct BreadcrumbSegment {
  std::string label;
  int64_t byteOffset = 0;  // where a click on the segment puts the caret

  friend bool operator==(const BreadcrumbSegment&, const BreadcrumbSegment&) = default;
};

// An outline entry. Entries are shared between the outline, the navigator and the symbol list, so
// they are immutable and held by shared pointer; an outline is a forest of them in document order.
class OutlineNode {
 public:
  OutlineNode(std::string label, int64_t byteOffset, int64_t line,
              std::vector<std::shared_ptr<const OutlineNode>> children = {},
              std::optional<SymbolKind> kind = std::nullopt, std::optional<ByteRange> selectionRange = std::nullopt)
      : label(std::move(label)),
        byteOffset(byteOffset),
        line(line),
        children(std::move(children)),
        kind(kind),
        selectionRange(selectionRange) {}

  const std::string label;
  const int64_t byteOffset;  // the symbol's name when known, else the node or line start
  const int64_t line;
  const std::vector<std::shared_ptr<const OutlineNode>> children;
  const std::optional<SymbolKind> kind;  // only for symbols of programming languages
  const std::optional<ByteRange> selectionRange;
};

using OutlineForest = std::vector<std::shared_ptr<const OutlineNode>>;

// Answers are computed afresh from the provider's current state on every call, on the main thread; an
// answer that cannot be computed is empty (or 0), never an error.
class StructureProvider {
 public:
  virtual ~StructureProvider() = default;
  // Regions of at least two lines, ascending by start.
  virtual std::vector<StructureNode> foldableRegions() = 0;
  // Regions containing the offset, outermost first.
  virtual std::vector<StructureNode> ancestors(int64_t atByteOffset) = 0;
  // The innermost kMaxBreadcrumbSegments containers of the offset, outermost of them first: a header
  // cannot show more, and labels of thousands of levels would cost a read each on every caret move.
  virtual std::vector<BreadcrumbSegment> breadcrumb(int64_t atByteOffset) = 0;
  static constexpr int64_t kMaxBreadcrumbSegments = 64;
  virtual OutlineForest outline() = 0;
  // Containers enclosing the offset; 0 at top level.
  virtual int64_t containerDepth(int64_t atByteOffset) = 0;
};

}  // namespace quarn
