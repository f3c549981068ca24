#include "Language/TreeSitter/TreeSitterHighlighter.h"

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

#include "Encoding/UTF8Decoding.h"
#include "Language/TreeSitter/SyntaxNodes.h"
#include "Model/PieceTableBuffer.h"
#include "Model/TextBuffer.h"

namespace quarn {

namespace {

constexpr uint64_t kLargestTreeValue = std::numeric_limits<uint32_t>::max();

TreeSitterHighlighter::ParseObserver& parseObserver() {
  static TreeSitterHighlighter::ParseObserver observer;
  return observer;
}

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The old and the new bytes of an edit when both are known exactly: text as it is, copied bytes
// when both are valid UTF-8. Content held as pieces is never read.
std::optional<std::pair<std::span<const uint8_t>, std::span<const uint8_t>>> exactText(const BufferEdit& edit) {
  if (const auto* text = std::get_if<BufferEdit::TextChange>(&edit.payload))
    return std::make_pair(bytesOf(text->oldText), bytesOf(text->newText));
  const auto& change = std::get<BufferEdit::ByteChange>(edit.payload);
  if (change.oldBytes.isByReference() || change.newBytes.isByReference()) return std::nullopt;
  std::span<const uint8_t> oldBytes = change.oldBytes.copiedBytes();
  std::span<const uint8_t> newBytes = change.newBytes.copiedBytes();
  if (!isValidUTF8(oldBytes) || !isValidUTF8(newBytes)) return std::nullopt;
  return std::make_pair(oldBytes, newBytes);
}

// The point after the bytes, from `start`: a line feed starts the next row at column 0, any other
// byte moves one column. Nothing when the point leaves tree positions.
std::optional<TSPoint> advanced(TSPoint start, std::span<const uint8_t> bytes) {
  uint64_t row = start.row;
  uint64_t column = start.column;
  auto lastFeed = std::find(bytes.rbegin(), bytes.rend(), uint8_t('\n'));
  if (lastFeed == bytes.rend()) {
    column += bytes.size();
  } else {
    row += uint64_t(std::count(bytes.begin(), bytes.end(), uint8_t('\n')));
    column = uint64_t(lastFeed - bytes.rbegin());
  }
  if (row > kLargestTreeValue || column > kLargestTreeValue) return std::nullopt;
  return TSPoint{uint32_t(row), uint32_t(column)};
}

// The parser's view of a snapshot: whatever one read returns from the offset asked for, at most a
// piece at a time.
struct SnapshotInput {
  DocumentByteReader& source;
  Bytes piece = Bytes(size_t(TreeSitterHighlighter::kReadPieceBytes));

  static const char* read(void* payload, uint32_t byteIndex, TSPoint, uint32_t* bytesRead) {
    auto* input = static_cast<SnapshotInput*>(payload);
    const int64_t got = input->source.read(byteIndex, input->piece);
    *bytesRead = uint32_t(std::clamp<int64_t>(got, 0, int64_t(input->piece.size())));
    return reinterpret_cast<const char*>(input->piece.data());
  }
};

}  // namespace

struct TreeSitterHighlighter::ParserBox {
  ParserBox() : parser(ts_parser_new()) {}

  // Set when the highlighter goes, so that a parse nobody will read stops early.
  std::atomic<bool> cancelled{false};
  ParserHandle parser;
};

std::shared_ptr<TreeSitterHighlighter> TreeSitterHighlighter::make(std::shared_ptr<DocumentByteReader> reader,
                                                                   const GrammarPack& pack, Services services) {
  std::optional<CompiledQuery> query = loadHighlightQuery(pack, services.resources);
  if (!query) return nullptr;
  auto parser = std::make_shared<ParserBox>();
  if (!parser->parser || !ts_parser_set_language(parser->parser.get(), pack.language)) return nullptr;
  std::shared_ptr<TreeSitterHighlighter> highlighter(
      new TreeSitterHighlighter(std::move(reader), pack, std::move(services), std::move(*query), std::move(parser)));
  highlighter->scheduleParse();
  return highlighter;
}

TreeSitterHighlighter::TreeSitterHighlighter(std::shared_ptr<DocumentByteReader> reader, const GrammarPack& pack,
                                             Services services, CompiledQuery query, std::shared_ptr<ParserBox> parser)
    : reader_(reader),
      query_(std::move(query.query)),
      captureKinds_(captureKinds(query_.get(), pack.captureKind)),
      singleNodePatterns_(query_.get(), query.source, pack.captureKind),
      cursor_(ts_query_cursor_new()),
      parser_(std::move(parser)),
      queue_(std::make_shared<SerialQueue>(queueLabel(".treesitter"))),
      scheduler_(std::move(services.scheduler)),
      parseLimits_(std::move(services.parseLimits)),
      parseClock_(std::move(services.parseClock)),
      injection_(InjectionOverlay::make(pack.injections, reader, std::move(services.resources))),
      structure_(pack, reader) {}

TreeSitterHighlighter::~TreeSitterHighlighter() {
  parser_->cancelled.store(true);
  if (debounce_) debounce_->cancel();
  // The document's next highlighter parses on a thread of its own, which cannot reuse the memory
  // this tree leaves in the allocator: hand it back to the system.
  replaceTree(nullptr, true);
}

void TreeSitterHighlighter::setParseObserverForTesting(ParseObserver observer) {
  parseObserver() = std::move(observer);
}

// MARK: Parsing

bool TreeSitterHighlighter::isBeyondTreeOffsets() const { return reader_->byteCount() > kLargestTreeOffset; }

const TSTree* TreeSitterHighlighter::currentTree() const { return isBeyondTreeOffsets() ? nullptr : tree_; }

void TreeSitterHighlighter::replaceTree(TSTree* tree, bool giveBackMemory) {
  spanCache_.clear();
  TSTree* old = tree_;
  tree_ = tree;
  // Freeing a tree that shares little with its successor touches every node: not on the main thread.
  if (old)
    queue_->async([old, giveBackMemory, keepAlive = queue_] {
      ts_tree_delete(old);
      if (giveBackMemory) malloc_trim(0);
    });
}

void TreeSitterHighlighter::scheduleParse() {
  if (debounce_) debounce_->cancel();
  debounce_.reset();
  if (isBeyondTreeOffsets()) {
    fullReparseNeeded_ = true;
    return;
  }
  std::weak_ptr<TreeSitterHighlighter> weak = weak_from_this();
  debounce_ = scheduler_(kDebounce, [weak] {
    if (auto self = weak.lock()) self->runParse();
  });
}

std::shared_ptr<DocumentByteReader> TreeSitterHighlighter::snapshot() const {
  // A piece table's snapshot costs a few references and is safe to read on the parse queue.
  if (auto* live = dynamic_cast<PieceTableBuffer*>(reader_.get()))
    return std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*live});
  Bytes copy;
  copy.reserve(size_t(std::max<int64_t>(reader_->byteCount(), 0)));
  Bytes scratch(static_cast<size_t>(kCopyChunkBytes));
  for (int64_t at = 0;;) {
    const int64_t got = std::min<int64_t>(reader_->read(at, scratch), int64_t(scratch.size()));
    if (got < 1) break;
    copy.insert(copy.end(), scratch.begin(), scratch.begin() + got);
    at += got;
  }
  return std::make_shared<ArrayByteReader>(std::move(copy));
}

void TreeSitterHighlighter::runParse() {
  debounce_.reset();
  if (parsing_) {
    dirtyDuringParse_ = true;
    return;
  }
  if (isBeyondTreeOffsets()) {
    fullReparseNeeded_ = true;
    return;
  }
  // A parse that ran out of its budget would run out again: not before the document has shrunk.
  if (overBudgetAt_ && reader_->byteCount() > *overBudgetAt_ / 2) return;
  overBudgetAt_.reset();
  parsing_ = true;
  dirtyDuringParse_ = false;
  ParseLimits limits = parseLimits_(reader_->byteCount());
  // An incremental parse spends what the tree leaves of the document's budget.
  const bool incremental = !fullReparseNeeded_ && tree_ && treeBytes_ < limits.memoryBytes;
  if (incremental) {
    limits.memoryBytes -= treeBytes_;
    limits.documentBytes = 0;
  }
  TSTree* base = incremental ? ts_tree_copy(tree_) : nullptr;
  if (!incremental && tree_ && treeBytes_ + limits.memoryBytes > limits.mostMemoryBytes) {
    // A parse from scratch shares no node with the tree it replaces, and beside a large one it could
    // pass what the machine allows: the tree goes first (freed on the parse's own thread, before the
    // parse, which then reuses its memory). The window keeps the folds it has until the new tree is
    // adopted; colours come from the fallback meanwhile, if there is one.
    replaceTree(nullptr);
    treeBytes_ = 0;
  }
  fullReparseNeeded_ = false;
  editsDuringParse_.clear();
  undescribedEditDuringParse_ = false;

  std::weak_ptr<TreeSitterHighlighter> weak = weak_from_this();
  queue_->async([weak, parser = parser_, base, source = snapshot(), queue = queue_, nesting = structure_.pack.nesting,
                 limits, clock = parseClock_, incremental] {
    ParseOutcome outcome;
    outcome.documentBytes = source->byteCount();
    // A highlighter released before its parse started is not parsed for.
    if (!weak.expired())
      outcome.refusal = NestingScan::refusal(NestingScan::measure(*source, nesting, &parser->cancelled), nesting);
    if (!weak.expired() && !outcome.refusal) {
      SnapshotInput input{*source};
      {
        ParseMeter meter(limits, clock, &parser->cancelled);
        // Without its reserve a parse could not stop where an allocation fails: it is not begun.
        if (!meter.allocationFailed()) {
          outcome.tree = ts_parser_parse_with_options(
              parser->parser.get(), base, TSInput{&input, &SnapshotInput::read, TSInputEncodingUTF8, nullptr},
              meter.options());
        }
        outcome.memoryBytes = meter.memoryBytes();
        outcome.peakMemoryBytes = meter.peakMemoryBytes();
        outcome.refusal = meter.refusal();
        outcome.startAgain = outcome.refusal && incremental && meter.ranOutOfMemory();
      }
      if (outcome.refusal && outcome.tree) {
        ts_tree_delete(outcome.tree);
        outcome.tree = nullptr;
      }
      if (!outcome.tree) ts_parser_reset(parser->parser.get());
      if (outcome.startAgain) outcome.refusal.reset();
      if (outcome.refusal) {
        outcome.overBudget = true;
        // Give back to the system what the abandoned parse held.
        malloc_trim(0);
      }
    }
    if (base) ts_tree_delete(base);
    MainQueue::async([weak, queue, incremental, outcome = std::move(outcome)]() mutable {
      if (auto self = weak.lock()) {
        self->finishParse(std::move(outcome), incremental);
      } else if (outcome.tree) {
        queue->async([tree = outcome.tree] { ts_tree_delete(tree); });
      }
    });
  });
}

void TreeSitterHighlighter::finishParse(ParseOutcome outcome, bool incremental) {
  parsing_ = false;
  if (parseObserver() && !incremental && !outcome.startAgain && (outcome.tree || outcome.refusal))
    parseObserver()({outcome.documentBytes, outcome.refusal, outcome.memoryBytes, outcome.peakMemoryBytes,
                     outcome.tree && ts_node_has_error(ts_tree_root_node(outcome.tree))});
  bool requested = dirtyDuringParse_;
  dirtyDuringParse_ = false;
  if (outcome.startAgain) {
    // The tree and the edits since stay; the next parse starts from scratch with the whole budget.
    fullReparseNeeded_ = true;
    requested = true;
  } else if (outcome.refusal) {
    // Too deep or too costly to parse: no tree, and the next parse (after an edit) starts from scratch.
    const bool changed = tree_ || refusal_ != outcome.refusal;
    refusal_ = std::move(outcome.refusal);
    if (outcome.overBudget) overBudgetAt_ = outcome.documentBytes;
    fullReparseNeeded_ = true;
    replaceTree(nullptr);
    treeBytes_ = 0;
    if (injection_) injection_->clearCache();
    if (changed && didInvalidate) didInvalidate();
  } else if (undescribedEditDuringParse_ || isBeyondTreeOffsets()) {
    // The text changed in a way no edit describes since the snapshot: the parse already asked for
    // starts from scratch.
    if (outcome.tree) queue_->async([tree = outcome.tree, keepAlive = queue_] { ts_tree_delete(tree); });
  } else {
    // Bring the result up to the text as it is now.
    if (outcome.tree)
      for (const TSInputEdit& edit : editsDuringParse_) ts_tree_edit(outcome.tree, &edit);
    replaceTree(outcome.tree);
    treeBytes_ = (incremental ? treeBytes_ : 0) + outcome.memoryBytes;
    refusal_.reset();
    if (injection_) injection_->clearCache();
    if (didInvalidate) didInvalidate();
  }
  editsDuringParse_.clear();
  undescribedEditDuringParse_ = false;
  if (requested) scheduleParse();
}

// MARK: Edits

std::optional<TSInputEdit> TreeSitterHighlighter::inputEdit(const BufferEdit& edit) const {
  auto* editable = dynamic_cast<EditableTextBuffer*>(reader_.get());
  if (!editable) return std::nullopt;
  auto text = exactText(edit);
  if (!text) return std::nullopt;
  const auto& [oldBytes, newBytes] = *text;
  const int64_t start = edit.range.lower;
  // An edit whose old text does not fill its range would move the nodes to the wrong places.
  if (start < 0 || edit.range.upper < start || uint64_t(edit.range.count()) != oldBytes.size()) return std::nullopt;
  const uint64_t newEnd = uint64_t(start) + newBytes.size();
  if (uint64_t(edit.range.upper) > kLargestTreeValue || newEnd > kLargestTreeValue) return std::nullopt;
  const TextPosition position = editable->position(start);
  if (position.line < 0 || position.column < 0 || uint64_t(position.line) > kLargestTreeValue ||
      uint64_t(position.column) > kLargestTreeValue)
    return std::nullopt;
  const TSPoint startPoint{uint32_t(position.line), uint32_t(position.column)};
  std::optional<TSPoint> oldEnd = advanced(startPoint, oldBytes);
  std::optional<TSPoint> newEndPoint = advanced(startPoint, newBytes);
  if (!oldEnd || !newEndPoint) return std::nullopt;
  return TSInputEdit{uint32_t(start), uint32_t(edit.range.upper), uint32_t(newEnd), startPoint, *oldEnd, *newEndPoint};
}

void TreeSitterHighlighter::didEdit(const BufferEdit& edit) {
  spanCache_.clear();
  if (injection_) injection_->clearCache();
  std::optional<TSInputEdit> input = isBeyondTreeOffsets() ? std::nullopt : inputEdit(edit);
  if (input) {
    if (tree_) ts_tree_edit(tree_, &*input);
    if (parsing_) editsDuringParse_.push_back(*input);
  } else {
    fullReparseNeeded_ = true;
    if (parsing_) undescribedEditDuringParse_ = true;
  }
  // Nothing is shown while the document is too long, and the next parse starts from scratch anyway.
  if (isBeyondTreeOffsets()) replaceTree(nullptr);
  scheduleParse();
}

void TreeSitterHighlighter::reload() {
  spanCache_.clear();
  if (injection_) injection_->clearCache();
  fullReparseNeeded_ = true;
  if (parsing_) undescribedEditDuringParse_ = true;
  scheduleParse();
}

// MARK: Answers

std::vector<HighlightSpan> TreeSitterHighlighter::spans(ByteRange in) {
  // Refused, or parsed from scratch with no tree yet: the fallback colours the document meanwhile.
  if (fallback_ && (refusal_ || (!tree_ && parsing_))) return fallback_->spans(in, *reader_);
  const TSTree* tree = currentTree();
  if (!tree || in.isEmpty()) return {};
  const int64_t size = reader_->byteCount();
  if (in.lower >= size) return {};
  TSNode root = ts_tree_root_node(tree);
  if (ts_node_is_null(root)) return {};
  const ByteRange clamped{std::max<int64_t>(in.lower, 0), std::min(in.upper, size)};
  const auto key = std::make_pair(clamped.lower, clamped.upper);
  if (auto cached = spanCache_.find(key); cached != spanCache_.end()) return cached->second;
  ++queriesRun_;

  // One kind per node range: a key wins over any other kind, otherwise the first capture stays.
  std::vector<HighlightSpan> spans;
  std::unordered_map<uint64_t, size_t> byRange;
  auto add = [&](TSNode node, HighlightKind kind) {
    const ByteRange range = nodeByteRange(node);
    const uint64_t key = uint64_t(range.lower) << 32 | uint64_t(range.upper);
    auto [at, inserted] = byRange.try_emplace(key, spans.size());
    if (inserted) {
      spans.push_back({range, kind});
    } else if (kind == HighlightKind::key) {
      spans[at->second].kind = HighlightKind::key;
    }
  };
  const auto lower = uint32_t(clamped.lower);
  const auto upper = uint32_t(clamped.upper);
  const QueryRuns runs = queryRuns(root, lower, upper);
  for (TSNode node : runs.singleNodeOnly)
    singleNodePatterns_.forEachKind(node, [&](HighlightKind kind) { add(node, kind); });
  for (const QueryRuns::Run& run : runs.runs)
    forEachColouredCapture(query_.get(), cursor_.get(), run.node, std::make_pair(run.lower, run.upper), captureKinds_,
                           add);
  if (injection_) {
    std::vector<HighlightSpan> injected = injection_->spans(clamped, root);
    spans.insert(spans.end(), injected.begin(), injected.end());
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const HighlightSpan& a, const HighlightSpan& b) { return a.range.lower < b.range.lower; });
  if (spanCache_.size() >= kCachedWindows) spanCache_.clear();
  spanCache_.emplace(key, spans);
  return spans;
}

std::vector<StructureNode> TreeSitterHighlighter::foldableRegions() {
  return structure_.foldableRegions(currentTree());
}

std::vector<StructureNode> TreeSitterHighlighter::ancestors(int64_t atByteOffset) {
  return structure_.ancestors(currentTree(), atByteOffset);
}

std::vector<BreadcrumbSegment> TreeSitterHighlighter::breadcrumb(int64_t atByteOffset) {
  return structure_.breadcrumb(currentTree(), atByteOffset);
}

OutlineForest TreeSitterHighlighter::outline() { return structure_.outline(currentTree()); }

int64_t TreeSitterHighlighter::containerDepth(int64_t atByteOffset) {
  return structure_.containerDepth(currentTree(), atByteOffset);
}

}  // namespace quarn
