// Highlighting and structure of a large JSON document, driven as the user drives them:
//   - paging through a 50 MB pretty-printed document (one root object holding a 155,000-item array,
//     indent 2): the spans of a screen's row windows after each Page Down (from the top and from
//     the middle), and a repaint of the same screen with nothing changed;
//   - caret moves near the end of that array: the breadcrumb at each;
//   - the windowed lexer over the same rows (the highlighter of documents past the tree-sitter limit).
// Each reports "longest_ms" (the slowest page, repaint or move on the interface thread) and
// "peak_rss_mb". QUARN_BENCH_BYTES scales the document (50 MB at the default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "App/QuarnResources.h"
#include "Language/JSONWindowedLexer.h"
#include "Language/TreeSitter/GrammarCatalog.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "stall/StallProbe.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int64_t kScreenRows = 60;
constexpr int64_t kPages = 40;

int64_t documentBytes() { return std::min<int64_t>(int64_t(benchBytes(50'000'000)), 50'000'000); }

struct Parsed {
  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<TreeSitterHighlighter> highlighter;
};

Parsed& parsed() {
  static Parsed document = [] {
    Parsed made;
    made.buffer = openIndexed(warmPageCache(prettyJSONFile(uint64_t(documentBytes()))));
    TreeSitterHighlighter::Services services{
        [](std::string_view resource, std::string_view extension) {
          return QuarnResources::url(QUARN_BUNDLE_DIR, resource, extension);
        },
        [](std::chrono::nanoseconds, Task task) {
          MainQueue::async(std::move(task));
          return std::make_shared<DelayedTask>();
        },
        // Paging a tree as large as the size limit allows, past the budget that gives a window's
        // document the windowed lexer instead.
        [](int64_t) { return ParseLimits{std::chrono::hours(1), int64_t(64) << 30}; }};
    made.highlighter = TreeSitterHighlighter::make(made.buffer, GrammarPacks::json(), services);
    if (!made.highlighter) std::abort();
    MainQueue::runUntil([&] { return !made.highlighter->isParsing() && made.highlighter->containerDepth(20) > 0; },
                        std::chrono::minutes(10));
    return made;
  }();
  return document;
}

// The spans of one screen's rows, each asked for its own window as the renderer asks.
void screen(HighlightProvider& provider, const TextBuffer& buffer, int64_t top) {
  for (int64_t line = top; line < std::min(top + kScreenRows, buffer.lineCount()); ++line)
    benchmark::DoNotOptimize(provider.spans(buffer.displayByteRange(line)));
}

void report(benchmark::State& state, double longest) {
  state.counters["longest_ms"] = longest;
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / double(1 << 20);
}

void BM_PagingLargeJSON(benchmark::State& state) {
  Parsed& document = parsed();
  double longestPage = 0;
  double longestRepaint = 0;
  for (auto _ : state) {
    // Half the pages from the top, half from the middle of the array.
    for (int64_t page = 0; page < kPages; ++page) {
      const int64_t top = page < kPages / 2 ? page * kScreenRows : document.buffer->lineCount() / 2 + page * kScreenRows;
      longestPage = std::max(longestPage, measure([&] { screen(*document.highlighter, *document.buffer, top); }));
      longestRepaint =
          std::max(longestRepaint, measure([&] { screen(*document.highlighter, *document.buffer, top); }));
    }
  }
  state.counters["page_ms"] = longestPage;
  state.counters["repaint_ms"] = longestRepaint;
  report(state, std::max(longestPage, longestRepaint));
}
BENCHMARK(BM_PagingLargeJSON)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CaretMovesNearTheEndOfALargeArray(benchmark::State& state) {
  Parsed& document = parsed();
  const int64_t lines = document.buffer->lineCount();
  double longest = 0;
  for (auto _ : state) {
    for (int64_t step = 0; step < 200; ++step) {
      const int64_t offset = document.buffer->byteOffset(std::max<int64_t>(lines - 10 - step, 0)) + 6;
      longest = std::max(longest, measure([&] { benchmark::DoNotOptimize(document.highlighter->breadcrumb(offset)); }));
    }
  }
  report(state, longest);
}
BENCHMARK(BM_CaretMovesNearTheEndOfALargeArray)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WindowedLexerPaging(benchmark::State& state) {
  Parsed& document = parsed();
  WindowedLexerHighlighter lexer(document.buffer, std::make_shared<JSONWindowedLexer>());
  double longest = 0;
  for (auto _ : state)
    for (int64_t page = 0; page < kPages; ++page)
      longest = std::max(longest, measure([&] { screen(lexer, *document.buffer, page * kScreenRows); }));
  report(state, longest);
}
BENCHMARK(BM_WindowedLexerPaging)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
