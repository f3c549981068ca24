#pragma once
// Highlighting and structure of a document from one tree-sitter syntax tree. Parses run on a
// serial queue of the highlighter's own over a snapshot of the document, 0.1 s after the last
// request; the main thread never waits for one. An edit whose exact text is known moves the tree's
// nodes with the text (ts_tree_edit) and makes the next parse incremental; until that parse ends,
// spans and structure come from the moved tree.
//
// Edits made while a parse runs are replayed onto its result before it is adopted, so the next
// incremental parse starts from a tree that knows every edit. Tree-sitter positions are 32-bit:
// while the document is longer than the largest tree offset the highlighter answers nothing and
// parses nothing, and it starts again from scratch once the document is short enough.
//
// Before each parse the snapshot's nesting is measured; a document nesting deeper than its pack
// allows is not parsed: it has no structure, is coloured by the fallback lexer when there is one,
// and `refusal` says why until an edit brings it back within the limits.
//
// Every parse has a budget of time and memory (ParseBudget). A parse that runs out of it leaves the
// document without a tree in the same way, and is not tried again on the next edit (it would run
// out again, every time) until the document has shrunk to half its size. An incremental parse may
// spend what the document's budget leaves beside its tree; past that it starts again from scratch.
//
// Everything but the parse itself runs on the main thread.
#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Language/HighlightProvider.h"
#include "Language/StructureProvider.h"
#include "Language/WindowedLexer.h"
#include "Language/TreeSitter/GrammarPack.h"
#include "Language/TreeSitter/HighlightQuery.h"
#include "Language/TreeSitter/InjectionOverlay.h"
#include "Language/TreeSitter/ParseBudget.h"
#include "Language/TreeSitter/TreeSitterHandles.h"
#include "Language/TreeSitter/TreeSitterStructure.h"
#include "Model/DocumentByteReader.h"
#include "platform/Dispatch.h"

namespace quarn {

class TreeSitterHighlighter final : public HighlightProvider,
                                    public StructureProvider,
                                    public std::enable_shared_from_this<TreeSitterHighlighter> {
 public:
  // Runs a task on the main thread after a delay; MainQueue::asyncAfter in the application.
  using Scheduler = std::function<std::shared_ptr<DelayedTask>(std::chrono::nanoseconds, Task)>;

  struct Services {
    // Where the highlight queries are.
    ResourceLocator resources;
    Scheduler scheduler = &MainQueue::asyncAfter;
    // What a parse of a document of so many bytes may spend, and the clock its time is read on.
    std::function<ParseLimits(int64_t)> parseLimits = &ParseLimits::forDocument;
    ParseClock parseClock = &threadTime;
  };

  static constexpr std::chrono::milliseconds kDebounce{100};
  // The parser reads the snapshot in pieces of this size.
  static constexpr int64_t kReadPieceBytes = 65'536;
  // A document that is not a piece table is copied for the parse in reads of this size.
  static constexpr int64_t kCopyChunkBytes = 1'048'576;

  // Null when the pack's highlight query cannot be found, read or compiled, or the parser refuses
  // the language. Asks for the first parse.
  static std::shared_ptr<TreeSitterHighlighter> make(std::shared_ptr<DocumentByteReader> reader,
                                                     const GrammarPack& pack, Services services);
  ~TreeSitterHighlighter() override;
  TreeSitterHighlighter(const TreeSitterHighlighter&) = delete;
  TreeSitterHighlighter& operator=(const TreeSitterHighlighter&) = delete;

  // MARK: HighlightProvider
  std::vector<HighlightSpan> spans(ByteRange in) override;
  void didEdit(const BufferEdit& edit) override;
  void reload() override;

  // MARK: StructureProvider
  std::vector<StructureNode> foldableRegions() override;
  std::vector<StructureNode> ancestors(int64_t atByteOffset) override;
  std::vector<BreadcrumbSegment> breadcrumb(int64_t atByteOffset) override;
  OutlineForest outline() override;
  int64_t containerDepth(int64_t atByteOffset) override;

  const GrammarPack& pack() const { return structure_.pack; }
  bool isParsing() const { return parsing_; }
  // Query runs so far: a repaint that asks for the same windows of an unchanged tree runs none.
  int64_t queriesRun() const { return queriesRun_; }
  // Windows whose spans are kept for the current tree; past this many the cache starts again.
  static constexpr size_t kCachedWindows = 1'024;

  // Why the document has no syntax tree, in the inspector's words; nothing while it is parsed.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // Colours a document that nests too deeply to be parsed; without one it stays uncoloured.
  void setFallback(std::shared_ptr<const WindowedLexer> lexer) { fallback_ = std::move(lexer); }
  // The queue the parses run on.
  const std::shared_ptr<SerialQueue>& parseQueue() const { return queue_; }
  // Present when the pack embeds other languages.
  const InjectionOverlay* injection() const { return injection_.get(); }

  // What one parse from scratch came to, for the tests and benchmarks that run the program.
  struct ParseReport {
    int64_t documentBytes = 0;
    // Nothing when the document got its tree.
    std::optional<std::string> refusal;
    // What tree-sitter held for the parse at its end and at its most.
    int64_t treeBytes = 0;
    int64_t peakBytes = 0;
    // The tree holds syntax errors.
    bool syntaxErrors = false;
  };
  using ParseObserver = std::function<void(const ParseReport&)>;
  // Told on the main thread of every parse from scratch that ends in a tree or a refusal; none by
  // default. Set once, before any document opens.
  static void setParseObserverForTesting(ParseObserver observer);

 private:
  // The parser with the flag that stops it, shared with a running parse so that either may end first.
  struct ParserBox;
  // What a parse hands back to the main thread.
  struct ParseOutcome {
    TSTree* tree = nullptr;
    std::optional<std::string> refusal;
    // The parse ran out of its budget: not tried again until the document has shrunk.
    bool overBudget = false;
    // An incremental parse ran out of the memory its tree left it: parse again from scratch.
    bool startAgain = false;
    int64_t memoryBytes = 0;
    int64_t peakMemoryBytes = 0;
    int64_t documentBytes = 0;
  };

  TreeSitterHighlighter(std::shared_ptr<DocumentByteReader> reader, const GrammarPack& pack, Services services,
                        CompiledQuery query, std::shared_ptr<ParserBox> parser);

  void scheduleParse();
  void runParse();
  void finishParse(ParseOutcome outcome, bool incremental);
  std::shared_ptr<DocumentByteReader> snapshot() const;
  std::optional<TSInputEdit> inputEdit(const BufferEdit& edit) const;
  // The document is too long for tree positions.
  bool isBeyondTreeOffsets() const;
  const TSTree* currentTree() const;
  // The old tree is freed on the parse queue; when asked, the allocator then gives its free memory
  // back to the system.
  void replaceTree(TSTree* tree, bool giveBackMemory = false);

  const std::shared_ptr<DocumentByteReader> reader_;
  const QueryHandle query_;
  const CaptureKinds captureKinds_;
  const SingleNodePatterns singleNodePatterns_;
  QueryCursorHandle cursor_;
  const std::shared_ptr<ParserBox> parser_;
  const std::shared_ptr<SerialQueue> queue_;
  const Scheduler scheduler_;
  const std::function<ParseLimits(int64_t)> parseLimits_;
  const ParseClock parseClock_;
  std::shared_ptr<const WindowedLexer> fallback_;
  const std::unique_ptr<InjectionOverlay> injection_;
  const TreeSitterStructure structure_;

  // The spans of each window asked for since the tree last changed (a parse adopted, an edit moved
  // its nodes, a reload): every frame asks for the same row windows again.
  std::map<std::pair<int64_t, int64_t>, std::vector<HighlightSpan>> spanCache_;
  int64_t queriesRun_ = 0;
  TSTree* tree_ = nullptr;
  std::optional<std::string> refusal_;
  // The size of the document when a parse last ran out of its budget.
  std::optional<int64_t> overBudgetAt_;
  // What tree-sitter holds for the current tree, as its parses measured it: more than it holds once
  // incremental parses have let go of parts of older trees.
  int64_t treeBytes_ = 0;
  bool parsing_ = false;
  bool dirtyDuringParse_ = false;
  bool fullReparseNeeded_ = false;
  std::shared_ptr<DelayedTask> debounce_;
  // The edits made since the running parse took its snapshot, to be replayed onto its result; an
  // edit that could not be described makes the result unusable.
  std::vector<TSInputEdit> editsDuringParse_;
  bool undescribedEditDuringParse_ = false;
};

}  // namespace quarn
