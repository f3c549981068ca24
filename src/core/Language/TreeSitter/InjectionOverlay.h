#pragma once
// Highlighting of text embedded in a host document (stylesheets and scripts inside HTML). Host
// nodes are found by a bounded walk over the part of the tree being drawn; each embedded piece is
// parsed from scratch with its own grammar, on the main thread, and its spans are cached by range
// until the document changes. Pieces are capped in size, so one draw never parses much.
#include <tree_sitter/api.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Language/HighlightSpan.h"
#include "Language/TreeSitter/GrammarPack.h"
#include "Language/TreeSitter/HighlightQuery.h"
#include "Language/TreeSitter/ParseBudget.h"
#include "Language/TreeSitter/TreeSitterHandles.h"
#include "Model/DocumentByteReader.h"

namespace quarn {

// Parsers and queries of the embedded languages, made on first use of each. A query that cannot be
// found or compiled is looked for again next time.
class InjectionHighlighter {
 public:
  // A piece is parsed while a frame is drawn: a piece that takes longer or more memory than this
  // gets no colours.
  static constexpr ParseLimits kPieceLimits{std::chrono::milliseconds(250), int64_t(64) << 20};

  explicit InjectionHighlighter(ResourceLocator resources, ParseClock clock = &threadTime)
      : resources_(std::move(resources)), clock_(std::move(clock)) {}

  // The spans of one embedded piece, at document offsets (its first byte is at `offset`). Every
  // coloured capture gives a span, also several for one node.
  std::vector<HighlightSpan> spans(std::span<const uint8_t> bytes, const GrammarPack& pack, int64_t offset);

 private:
  struct Engine {
    ParserHandle parser;
    QueryHandle query;
    CaptureKinds kinds;
    QueryCursorHandle cursor;
  };
  Engine* engine(const GrammarPack& pack);

  ResourceLocator resources_;
  ParseClock clock_;
  std::unordered_map<std::string, Engine> engines_;
};

class InjectionOverlay {
 public:
  // Nodes of the host tree the walk looks at per call; nodes wholly before or after the range are
  // passed over without being looked at.
  static constexpr int64_t kWalkBudget = 5'000;
  // Longer pieces are never highlighted.
  static constexpr int64_t kMaxPieceBytes = 262'144;
  static constexpr int64_t kReadPieceBytes = 65'536;

  // Null when there are no rules.
  static std::unique_ptr<InjectionOverlay> make(std::vector<InjectionRule> rules,
                                                std::shared_ptr<DocumentByteReader> reader, ResourceLocator resources);

  // The embedded spans overlapping the range, found under the host tree's root; in the order the
  // hosts were found, not sorted.
  std::vector<HighlightSpan> spans(ByteRange in, TSNode root);
  // After every edit, reload and newly adopted tree.
  void clearCache() { cache_.clear(); }
  size_t cachedPieces() const { return cache_.size(); }

 private:
  InjectionOverlay(std::vector<InjectionRule> rules, std::shared_ptr<DocumentByteReader> reader,
                   ResourceLocator resources);
  std::vector<TSNode> hosts(ByteRange in, TSNode root) const;
  const std::vector<HighlightSpan>& pieceSpans(ByteRange piece, const GrammarPack& pack);

  const std::vector<InjectionRule> rules_;
  std::unordered_set<std::string> hostTypes_;
  const std::shared_ptr<DocumentByteReader> reader_;
  InjectionHighlighter highlighter_;
  std::map<std::pair<int64_t, int64_t>, std::vector<HighlightSpan>> cache_;
};

}  // namespace quarn
