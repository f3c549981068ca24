// Highlighting large JSON documents: what a keystroke costs the main thread on a 50 MiB document
// (the largest the tree-sitter highlighter takes) against a 1 MiB one, the background parses, the
// spans of one screen, and the windowed lexer on one screen of a 1 GiB single-line document.
// QUARN_BENCH_BYTES caps both documents' sizes (default: 50 MiB and 1 GiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "App/QuarnResources.h"
#include "Language/JSONWindowedLexer.h"
#include "Language/LanguageService.h"
#include "Language/TreeSitter/TreeSitterHighlighter.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kScreenRows = 60;
constexpr int64_t kScreenColumns = 200;

// One object a line, as exported data usually comes: keys, strings, numbers, literals, nesting.
std::filesystem::path jsonFile(int64_t size) {
  return bench::warmPageCache(
      bench::generatedFile("highlight-" + std::to_string(size) + ".json", [size](const std::filesystem::path& path) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string line;
        int64_t written = 2;
        out << "[\n";
        for (int64_t n = 0;; ++n) {
          line = "  {\"id\": " + std::to_string(n) + ", \"name\": \"item-" + std::to_string(n) +
                 "\", \"active\": " + (n % 3 ? "true" : "false") +
                 ", \"tags\": [\"alpha\", \"beta\"], \"score\": " + std::to_string(n % 1000) +
                 ".5, \"owner\": null},\n";
          if (written + int64_t(line.size()) + 32 > size) break;
          out << line;
          written += int64_t(line.size());
        }
        out << "  {\"end\": true}\n]\n";
      }));
}

// The same objects on one line, as minified exports come.
std::filesystem::path singleLineFile(int64_t size) {
  auto block = std::make_shared<std::string>();
  auto n = std::make_shared<int64_t>(0);
  bench::ChunkSource next = [block, n]() -> std::string_view {
    block->clear();
    if (*n == 0) *block += "[";
    while (block->size() < size_t(kMiB)) {
      *block += "{\"id\": " + std::to_string(*n) + ", \"name\": \"item\", \"ok\": true, \"v\": null}, ";
      ++*n;
    }
    return *block;
  };
  return bench::warmPageCache(bench::generatedFile("highlight-line-" + std::to_string(size) + ".json", size, next));
}

ResourceLocator bundleResources() {
  return [](std::string_view resource, std::string_view extension) {
    return QuarnResources::url(QUARN_BUNDLE_DIR, resource, extension);
  };
}

// Holds the highlighter's one waiting request until the benchmark lets it run.
class HeldRequest {
 public:
  TreeSitterHighlighter::Scheduler scheduler() {
    return [this](std::chrono::nanoseconds, Task task) {
      task_ = std::move(task);
      handle_ = std::make_shared<DelayedTask>();
      return handle_;
    };
  }
  void fire() {
    Task task = std::move(task_);
    task_ = nullptr;
    if (task && !handle_->isCancelled()) task();
  }

 private:
  Task task_;
  std::shared_ptr<DelayedTask> handle_;
};

struct Highlighted {
  std::shared_ptr<PieceTableBuffer> buffer;
  HeldRequest request;
  std::shared_ptr<TreeSitterHighlighter> highlighter;

  bool waitForParse() {
    return MainQueue::runUntil([&] { return !highlighter->isParsing(); }, std::chrono::minutes(10));
  }
  // Starts the waiting parse and returns once its tree is adopted.
  void parse() {
    request.fire();
    if (!waitForParse()) {
      std::fprintf(stderr, "the parse did not finish\n");
      std::abort();
    }
  }
};

ParseLimits unlimitedParses(int64_t) { return ParseLimits{std::chrono::hours(1), int64_t(64) << 30}; }

// The 50 MiB document (or the size asked for, if smaller) and the 1 MiB one, parsed once.
Highlighted& highlighted(int64_t size) {
  static std::map<int64_t, std::unique_ptr<Highlighted>> documents;
  auto& slot = documents[size];
  if (!slot) {
    slot = std::make_unique<Highlighted>();
    slot->buffer = bench::openIndexed(jsonFile(size));
    // The highlighter's own costs on a tree as large as its size limit allows, past the budget that
    // gives a window's document the windowed lexer instead.
    slot->highlighter = TreeSitterHighlighter::make(slot->buffer, GrammarPacks::json(),
                                                    {bundleResources(), slot->request.scheduler(), unlimitedParses});
    if (!slot->highlighter) {
      std::fprintf(stderr, "no highlighter: the resource bundle is not at %s\n", QUARN_BUNDLE_DIR);
      std::abort();
    }
    slot->parse();
  }
  return *slot;
}

int64_t documentSize(int64_t wanted) {
  return std::min<int64_t>(wanted, int64_t(bench::benchBytes(uint64_t(LanguageService::kTreeSitterByteLimit))));
}

// One keystroke as the editor makes it: the buffer changes, the highlighter hears of it and asks for
// a parse. Typing and deleting alternate, so the document keeps its size.
void BM_KeystrokeOnTheMainThread(benchmark::State& state) {
  Highlighted& doc = highlighted(documentSize(state.range(0)));
  const int64_t at = doc.buffer->byteOffset(doc.buffer->lineCount() / 2) + 10;
  bool typed = false;
  for (auto _ : state) {
    if (!typed) {
      doc.buffer->insert("x", at);
      doc.highlighter->didEdit(BufferEdit{{at, at}, BufferEdit::text("", "x")});
    } else {
      doc.buffer->deleteRange({at, at + 1});
      doc.highlighter->didEdit(BufferEdit{{at, at + 1}, BufferEdit::text("x", "")});
    }
    typed = !typed;
  }
  if (typed) {
    doc.buffer->deleteRange({at, at + 1});
    doc.highlighter->didEdit(BufferEdit{{at, at + 1}, BufferEdit::text("x", "")});
  }
  doc.parse();
  state.counters["document_bytes"] = double(doc.buffer->byteCount());
}
BENCHMARK(BM_KeystrokeOnTheMainThread)
    ->Arg(kMiB)
    ->Arg(LanguageService::kTreeSitterByteLimit)
    ->Unit(benchmark::kMicrosecond);

// The main thread's part of starting the parse a keystroke asked for: the snapshot, the base tree and
// the hand-over to the parse queue. The parse itself runs outside the measured time.
void BM_ParseStartOnTheMainThread(benchmark::State& state) {
  Highlighted& doc = highlighted(documentSize(state.range(0)));
  const int64_t at = doc.buffer->byteOffset(doc.buffer->lineCount() / 2) + 10;
  for (auto _ : state) {
    doc.buffer->insert("x", at);
    doc.highlighter->didEdit(BufferEdit{{at, at}, BufferEdit::text("", "x")});
    const auto start = Clock::now();
    doc.request.fire();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    doc.waitForParse();
    doc.buffer->deleteRange({at, at + 1});
    doc.highlighter->didEdit(BufferEdit{{at, at + 1}, BufferEdit::text("x", "")});
    doc.parse();
  }
}
// Each iteration waits for two background parses, so a few are enough.
BENCHMARK(BM_ParseStartOnTheMainThread)
    ->Arg(kMiB)
    ->Arg(LanguageService::kTreeSitterByteLimit)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The background parse of the whole document without a base tree, as after opening it or a reload.
void BM_FullParse(benchmark::State& state) {
  Highlighted& doc = highlighted(documentSize(state.range(0)));
  for (auto _ : state) {
    doc.highlighter->reload();
    doc.parse();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * doc.buffer->byteCount());
}
BENCHMARK(BM_FullParse)->Arg(LanguageService::kTreeSitterByteLimit)->Iterations(3)->Unit(benchmark::kMillisecond);

// The background reparse after one keystroke, from the edited tree.
void BM_IncrementalReparse(benchmark::State& state) {
  Highlighted& doc = highlighted(documentSize(state.range(0)));
  const int64_t at = doc.buffer->byteOffset(doc.buffer->lineCount() / 2) + 10;
  bool typed = false;
  for (auto _ : state) {
    if (!typed) {
      doc.buffer->insert("7", at);
      doc.highlighter->didEdit(BufferEdit{{at, at}, BufferEdit::text("", "7")});
    } else {
      doc.buffer->deleteRange({at, at + 1});
      doc.highlighter->didEdit(BufferEdit{{at, at + 1}, BufferEdit::text("7", "")});
    }
    typed = !typed;
    doc.parse();
  }
  if (typed) {
    doc.buffer->deleteRange({at, at + 1});
    doc.highlighter->didEdit(BufferEdit{{at, at + 1}, BufferEdit::text("7", "")});
    doc.parse();
  }
}
BENCHMARK(BM_IncrementalReparse)
    ->Arg(LanguageService::kTreeSitterByteLimit)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// The spans of 60 rows in the middle of the document, as one frame asks for them.
void BM_SpansForOneScreen(benchmark::State& state) {
  Highlighted& doc = highlighted(documentSize(state.range(0)));
  const int64_t first = doc.buffer->lineCount() / 2;
  const ByteRange screen{doc.buffer->byteOffset(first), doc.buffer->byteOffset(first + kScreenRows)};
  size_t count = 0;
  for (auto _ : state) {
    std::vector<HighlightSpan> spans = doc.highlighter->spans(screen);
    count = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.counters["spans"] = double(count);
}
BENCHMARK(BM_SpansForOneScreen)->Arg(LanguageService::kTreeSitterByteLimit)->Unit(benchmark::kMicrosecond);

// One wrapped screen (60 rows of 200 columns) in the middle of a single-line document far too large to
// parse.
void BM_WindowedLexerOneScreen(benchmark::State& state) {
  static const std::shared_ptr<PieceTableBuffer> buffer =
      bench::openIndexed(singleLineFile(int64_t(bench::benchBytes())));
  const JSONWindowedLexer lexer;
  const int64_t middle = buffer->byteCount() / 2;
  const ByteRange screen{middle, middle + kScreenRows * kScreenColumns};
  size_t count = 0;
  for (auto _ : state) {
    std::vector<HighlightSpan> spans = lexer.spans(screen, *buffer);
    count = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.counters["spans"] = double(count);
  state.counters["document_bytes"] = double(buffer->byteCount());
}
BENCHMARK(BM_WindowedLexerOneScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
