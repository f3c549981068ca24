/*
 * Colours pieces of one language embedded in a document of another. For a byte range, the overlay
 * walks the document's tree for host nodes, takes the rule for each host's type, and passes the
 * matching content children to the highlighter, which parses a piece on its own and runs the
 * embedded language's query over it. Results are kept per piece, in document offsets, so drawing a
 * range again costs a tree walk but no second parse.
 */
#include "Language/TreeSitter/InjectionOverlay.h"

#include <algorithm>
#include <limits>

#include "Language/TreeSitter/SyntaxNodes.h"

namespace quarn {

namespace {

// Tree-sitter counts bytes in 32 bits, so offsets are pinned to that range: -5 becomes 0 and
// 5000000000 becomes 4294967295.
uint32_t treeOffset(int64_t offset) {
  return uint32_t(std::clamp<int64_t>(offset, 0, std::numeric_limits<uint32_t>::max()));
}

// Feeds the parser straight from the piece's bytes without copying them, so they must stay in
// place until the parse returns.
struct PieceInput {
  std::span<const uint8_t> bytes;

  static const char* read(void* payload, uint32_t byteIndex, TSPoint, uint32_t* bytesRead) {
    const auto* input = static_cast<const PieceInput*>(payload);
    // A read count of zero is how tree-sitter learns that the input has ended.
    if (byteIndex >= input->bytes.size()) {
      *bytesRead = 0;
      return "";
    }
    *bytesRead = uint32_t(std::min<size_t>(input->bytes.size() - byteIndex, InjectionOverlay::kReadPieceBytes));
    return reinterpret_cast<const char*>(input->bytes.data() + byteIndex);
  }
};

}  // namespace

InjectionHighlighter::Engine* InjectionHighlighter::engine(const GrammarPack& pack) {
  // Engines are shared by query resource name, so packs naming the same resource use the parser
  // and query built for the first of them.
  if (auto found = engines_.find(pack.highlightsResource); found != engines_.end()) return &found->second;
  std::optional<CompiledQuery> query = loadHighlightQuery(pack, resources_);
  if (!query) return nullptr;
  ParserHandle parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), pack.language)) return nullptr;
  QueryCursorHandle cursor(ts_query_cursor_new());
  // The entry is added after the steps that can return null, so a failed attempt leaves nothing
  // for the lookup above to find and the next call tries again.
  Engine& made = engines_[pack.highlightsResource];
  // The kinds are read from the query before the next statement moves it away.
  CaptureKinds kinds = captureKinds(query->query.get(), pack.captureKind);
  made = Engine{std::move(parser), std::move(query->query), std::move(kinds), std::move(cursor)};
  return &made;
}

std::vector<HighlightSpan> InjectionHighlighter::spans(std::span<const uint8_t> bytes, const GrammarPack& pack,
                                                       int64_t offset) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return {};
  Engine* found = engine(pack);
  if (!found) return {};
  PieceInput piece{bytes};
  TreeHandle tree;
  {
    ParseMeter meter(kPieceLimits, clock_);
    if (!meter.allocationFailed()) {
      tree.reset(ts_parser_parse_with_options(found->parser.get(), nullptr,
                                              TSInput{&piece, &PieceInput::read, TSInputEncodingUTF8, nullptr},
                                              meter.options()));
    }
    // A refusal discards the tree even when the parser did return one.
    if (meter.refusal()) tree.reset();
  }
  if (!tree) {
    // A parser stopped midway would otherwise resume the old piece on its next call, and engines
    // are reused across pieces.
    ts_parser_reset(found->parser.get());
    return {};
  }
  TSNode root = ts_tree_root_node(tree.get());
  if (ts_node_is_null(root)) return {};
  std::vector<HighlightSpan> spans;
  forEachColouredCapture(found->query.get(), found->cursor.get(), root, std::nullopt, found->kinds,
                         [&](TSNode node, HighlightKind kind) {
                           const ByteRange range = nodeByteRange(node);
                           // Node offsets count from the start of the piece: with the piece at
                           // 1000, a node at 5 to 9 becomes a span at 1005 to 1009.
                           if (!range.isEmpty()) spans.push_back({{offset + range.lower, offset + range.upper}, kind});
                         });
  return spans;
}

std::unique_ptr<InjectionOverlay> InjectionOverlay::make(std::vector<InjectionRule> rules,
                                                         std::shared_ptr<DocumentByteReader> reader,
                                                         ResourceLocator resources) {
  if (rules.empty()) return nullptr;
  return std::unique_ptr<InjectionOverlay>(
      new InjectionOverlay(std::move(rules), std::move(reader), std::move(resources)));
}

InjectionOverlay::InjectionOverlay(std::vector<InjectionRule> rules, std::shared_ptr<DocumentByteReader> reader,
                                   ResourceLocator resources)
    : rules_(std::move(rules)), reader_(std::move(reader)), highlighter_(std::move(resources)) {
  // Gathered once so that the walk tests a node's type with one lookup instead of a pass over the
  // rules.
  for (const InjectionRule& rule : rules_) hostTypes_.insert(rule.hostType);
}

std::vector<TSNode> InjectionOverlay::hosts(ByteRange in, TSNode root) const {
  // Depth first, children in order. Children that end before the range are stepped over by
  // tree-sitter's descent to the first child reaching the range start (which skips long runs in
  // logarithmic time), and siblings after the range end are never entered, so the budget is spent
  // on the drawn part of the tree only.
  const uint32_t lower = treeOffset(in.lower);
  const uint32_t upper = treeOffset(in.upper);
  std::vector<TSNode> found;
  // When the budget runs out the walk stops and the hosts found so far are returned.
  int64_t budget = kWalkBudget;
  auto visit = [&](TSNode node) {
    --budget;
    // Ranges are half-open: for 100 to 200, a node ending at 100 or starting at 200 is outside and
    // its children are not entered. A host returns true like other nodes, so hosts nested inside
    // it are found too.
    if (ts_node_end_byte(node) <= lower || ts_node_start_byte(node) >= upper) return false;
    if (hostTypes_.count(std::string(nodeType(node)))) found.push_back(node);
    return true;
  };

  TSTreeCursor cursor = ts_tree_cursor_new(root);
  bool descend = visit(root);
  while (budget > 0) {
    if (descend && gotoFirstChildEndingAfter(cursor, lower)) {
      descend = visit(ts_tree_cursor_current_node(&cursor));
      continue;
    }
    bool moved = false;
    // A sibling starting at or after the range end means the later ones do too, so the walk climbs
    // and tries the parent's next sibling. Failing to climb means the root is reached and the walk
    // is over.
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        if (ts_node_start_byte(ts_tree_cursor_current_node(&cursor)) < upper) {
          moved = true;
          break;
        }
      }
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
    descend = visit(ts_tree_cursor_current_node(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

const std::vector<HighlightSpan>& InjectionOverlay::pieceSpans(ByteRange piece, const GrammarPack& pack) {
  const auto key = std::make_pair(piece.lower, piece.upper);
  if (auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
  Bytes bytes(size_t(piece.count()));
  // The reader may deliver fewer bytes than asked; the piece is then cut to what arrived, and a
  // negative count becomes an empty piece.
  const int64_t got = std::clamp<int64_t>(reader_->read(piece.lower, bytes), 0, int64_t(bytes.size()));
  bytes.resize(size_t(got));
  // An empty result is cached as well, so a piece whose parse was refused is not parsed again for
  // the same range.
  return cache_[key] = highlighter_.spans(bytes, pack, piece.lower);
}

std::vector<HighlightSpan> InjectionOverlay::spans(ByteRange in, TSNode root) {
  std::vector<HighlightSpan> out;
  for (TSNode host : hosts(in, root)) {
    const std::string_view type = nodeType(host);
    // The first rule in list order with the host's type decides.
    auto rule = std::find_if(rules_.begin(), rules_.end(), [&](const InjectionRule& r) { return r.hostType == type; });
    if (type.empty() || rule == rules_.end()) continue;
    const GrammarPack* pack = rule->language ? rule->language() : nullptr;
    if (!pack) continue;
    NamedChildren children(host);
    while (std::optional<TSNode> child = children.next()) {
      if (nodeType(*child) != rule->contentType) continue;
      const ByteRange piece = nodeByteRange(*child);
      if (piece.isEmpty() || piece.count() > kMaxPieceBytes) continue;
      // The whole piece was coloured, so spans outside the asked range are dropped here. Those
      // crossing its edge stay uncut: for 100 to 200, a span at 190 to 210 is kept whole and one
      // at 200 to 220 is left out.
      for (const HighlightSpan& span : pieceSpans(piece, *pack))
        if (span.range.lower < in.upper && in.lower < span.range.upper) out.push_back(span);
    }
  }
  return out;
}

}  // namespace quarn
