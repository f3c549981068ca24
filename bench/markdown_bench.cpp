// Markdown: parsing a warm generated document (headings, lists, quotes, code, tables, links)
// against `cmark` on the same file, the inputs that defeat naive parsers (a line of ">", nested
// "- ", runs of "[", "*" and "`", deeply nested brackets, runs of emphasis and of openers each
// closed by the next, fence lines, lines deep in nested items, a table header of 100,000 columns
// in 400 KB ...) against that ordinary document and against cmark on the same input, and
// building and laying out the blocks the reader renders (at most 3,000), and the whole way from a
// file's bytes to the reading lens's first frame for inputs of every shape, at a quarter of the
// size and at the full size.
// QUARN_BENCH_BYTES sets the document size (default 8 MiB, the reading limit).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Lenses/LensProtocol.h"
#include "Markdown/MarkdownParser.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/MarkdownShapes.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/Lenses/MarkdownLensMode.h"
#include "ui/Markdown/MarkdownTextView.h"
#include "ui/Markdown/MarkdownView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

uint64_t documentBytes() { return benchBytes(uint64_t(8) << 20); }

// One section of an ordinary document, about 1 KiB.
void appendSection(std::string& out, uint64_t n) {
  const std::string k = std::to_string(n);
  out += std::string(1 + n % 3, '#') + " Section " + k + " of the guide\n\n";
  out += "The buffer keeps **line " + k +
         "** in a *piece table*, and `index()` finds it again; see the [manual](https://example.com/manual/" + k +
         ") for ~~old~~ details.\n";
  out += "A second line of the same paragraph follows the first without a blank line.\n\n";
  out += "- first point about section " + k + "\n- second point with a [link](docs/" + k +
         ".md)\n  - a nested point\n1. step one\n2. step two\n\n";
  out += "> A quoted remark about the section.\n> > And a reply to it.\n\n";
  out += "```cpp\nint section" + k + "() {\n  return " + k + ";\n}\n```\n\n";
  out += "| name | value | note |\n|---|:-:|---|\n| size | " + k + " | bytes |\n| lines | 3 | *counted* |\n\n";
  out += "---\n\n";
}

const std::string& ordinaryText() {
  static const std::string text = [] {
    uint64_t n = 0;
    std::string chunk;
    auto file = generatedFile("markdown-" + std::to_string(documentBytes()) + ".md", documentBytes(), [&] {
      chunk.clear();
      while (chunk.size() < (1 << 20)) appendSection(chunk, n++);
      return std::string_view(chunk);
    });
    warmPageCache(file);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }();
  return text;
}

const std::filesystem::path& ordinaryFile() {
  static const std::filesystem::path file = [] {
    ordinaryText();
    return benchFolder() / ("markdown-" + std::to_string(documentBytes()) + ".md");
  }();
  return file;
}

// The shortest of `runs` runs.
double secondsOf(int runs, const std::function<void()>& run) {
  double best = 1e30;
  for (int k = 0; k < runs; ++k) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Processor time of every thread so far, in seconds.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Minor page faults so far: memory mapped and touched for the first time.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Parses `text` once a benchmark iteration, keeping the best time and the fresh memory (MiB of
// first-touched pages) of that run. Each run starts with the memory earlier runs freed given back
// to the system, as a reader's one parse of a document finds it: otherwise a text whose parse fits
// in the blocks the allocator keeps between runs (about 1 MiB of spans) reused them for nothing,
// while a larger one faulted its memory in again at every run, and the best time grew faster than
// the text where the work did not.
// The least processor time of a run is kept too: on a busy machine it varies less than the time.
struct ParseRuns {
  double best = 1e30;
  double bestProcessor = 1e30;
  double freshMiB = 0;

  void run(const std::string& text) {
    malloc_trim(0);
    const long faults = minorFaults();
    const double processor = processorSeconds();
    const double seconds = secondsOf(1, [&] { benchmark::DoNotOptimize(MarkdownParser::parseDocument(text)); });
    bestProcessor = std::min(bestProcessor, processorSeconds() - processor);
    if (seconds < best) {
      best = seconds;
      freshMiB = double(minorFaults() - faults) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
    }
  }
};

// The ordinary document's parse, best of three, for the ratios below.
double ordinarySeconds() {
  static const double seconds = [] {
    ParseRuns runs;
    for (int k = 0; k < 3; ++k) runs.run(ordinaryText());
    return runs.best;
  }();
  return seconds;
}

bool hasCmark() { return std::system("command -v cmark > /dev/null") == 0; }

// cmark's whole run over the file (reading, parsing, writing HTML), in seconds; at most two
// minutes are waited for, and a run cut short counts as the limit.
double cmarkSeconds(const std::filesystem::path& file) {
  const std::string command = "timeout 120 cmark '" + file.string() + "' > /dev/null";
  return secondsOf(1, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
}

void BM_ParseOrdinary(benchmark::State& state) {
  const std::string& text = ordinaryText();
  ParseRuns runs;
  for (auto _ : state) runs.run(text);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  // The best of three is what the ratios use.
  state.counters["best ms"] = ordinarySeconds() * 1000;
  state.counters["fresh MiB"] = runs.freshMiB;
}

void BM_Cmark(benchmark::State& state) {
  const std::string command = "cmark '" + ordinaryFile().string() + "' > /dev/null";
  if (!hasCmark()) {
    state.SkipWithError("cmark is not installed (scripts/setup installs it)");
    return;
  }
  double best = 1e30;
  for (auto _ : state) best = std::min(best, secondsOf(1, [&] { runShell(command); }));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ordinaryText().size()));
  // Parsing against cmark's whole run (reading, parsing, writing HTML).
  state.counters["best ms"] = best * 1000;
  state.counters["parse/cmark"] = ordinarySeconds() / best;
}

void BM_ParsePathological(benchmark::State& state) {
  const size_t shape = size_t(state.range(0));
  const std::filesystem::path file = markdownShapeFile(shape, size_t(documentBytes()));
  const std::string text = markdownShapes()[shape].make(size_t(documentBytes()));
  state.SetLabel(markdownShapes()[shape].name);
  ParseRuns runs;
  for (auto _ : state) runs.run(text);
  const double best = runs.best;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["best ms"] = best * 1000;
  state.counters["cpu ms"] = runs.bestProcessor * 1000;
  state.counters["x ordinary"] = best / ordinarySeconds();
  state.counters["fresh MiB"] = runs.freshMiB;
  // Against cmark's whole run on the same input, as BM_Cmark compares the ordinary document.
  if (hasCmark()) {
    const double cmark = cmarkSeconds(file);
    state.counters["cmark ms"] = cmark * 1000;
    state.counters["parse/cmark"] = best / cmark;
  }
}

// What the reader does with the ordinary document: its first 3,000 blocks built into text and laid
// out at a width of 800.
void BM_BuildAndLayout(benchmark::State& state) {
  const std::vector<MarkdownBlock> blocks = MarkdownParser::parseDocument(ordinaryText());
  MarkdownView view;
  view.resize(800, 600);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<MarkdownBlock> copy = blocks;
    state.ResumeTiming();
    view.render(std::move(copy));
    QTextDocument& document = *view.textView()->document();
    benchmark::DoNotOptimize(document.documentLayout()->blockBoundingRect(document.lastBlock()));
    benchmark::DoNotOptimize(document.size().height());
  }
  state.counters["blocks"] = double(std::min<size_t>(blocks.size(), size_t(view.policy.maxRenderedBlocks)));
}

// What a document that the reader cuts costs it: parsing for the reader's policy, then building and
// laying the blocks out at a width of 800, and once more at 600 (a resize). The whole parse, which
// makes every span of the document, is timed beside it. The shapes: a paragraph of 8 MiB of "*a"
// (millions of spans, of which 20,000 characters show), tiny paragraphs (3,000 of which show),
// and a table of many rows (2,000 cells show).
void BM_PolicyBoundBuild(benchmark::State& state) {
  struct Shape {
    const char* name;
    std::string unit;
  };
  static const Shape shapes[] = {{"*a paragraph", "*a"}, {"*a paragraphs", "*a*\n\n"}, {"table rows", "| *a* | b |\n"}};
  const Shape& shape = shapes[state.range(0)];
  state.SetLabel(shape.name);
  std::string text;
  if (shape.unit.starts_with('|')) text = "| h | i |\n|---|--:|\n";
  while (text.size() < documentBytes()) text += shape.unit;
  MarkdownView view;
  view.setMeasuresHeight(false);
  auto resized = [&](int width) {
    view.resize(width, 600);
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.textView()->document()->size());
  };
  view.show();
  double wholeParse = 0, parse = 0, build = 0, resize = 0;
  for (auto _ : state) {
    wholeParse = secondsOf(1, [&] { benchmark::DoNotOptimize(MarkdownParser::parseDocument(text)); });
    MarkdownReading blocks;
    parse = secondsOf(1, [&] { blocks = MarkdownParser::parseDocument(text, view.policy); });
    resized(800);
    build = secondsOf(1, [&] { view.render(std::move(blocks)); });
    resize = secondsOf(1, [&] { resized(600); });
  }
  state.counters["whole parse ms"] = wholeParse * 1000;
  state.counters["parse ms"] = parse * 1000;
  state.counters["build ms"] = build * 1000;
  state.counters["resize ms"] = resize * 1000;
}

// Inputs for the whole way to the first frame: each is unit(0), unit(1), ... cut at the size, or
// the text `whole` makes at the size.
struct FrameShape {
  const char* name;
  std::string (*unit)(uint64_t n);
  std::string (*whole)(size_t size) = nullptr;
};

// The parse benchmark's shape of that name.
std::string (*markdownShape(std::string_view name))(size_t) {
  for (const MarkdownShape& shape : markdownShapes()) {
    if (shape.name == name) return shape.make;
  }
  std::abort();
}

const std::vector<FrameShape>& frameShapes() {
  static const std::vector<FrameShape> shapes = {
      {"*a", [](uint64_t) { return std::string("*a"); }},
      {"_a", [](uint64_t) { return std::string("_a"); }},
      {"[", [](uint64_t) { return std::string(4096, '['); }},
      {"\\", [](uint64_t) { return std::string(4096, '\\'); }},
      {"`", [](uint64_t) { return std::string(4096, '`'); }},
      // Items nested one level deeper each line, a hundred levels (past the nesting cap), again.
      {"nested lists", [](uint64_t n) { return std::string(2 * (n % 100), ' ') + "- item\n"; }},
      {"nested quotes",
       [](uint64_t n) {
         std::string line;
         for (uint64_t k = 0; k <= n % 100; ++k) line += "> ";
         return line + "a\n";
       }},
      {"<", [](uint64_t) { return std::string(4096, '<'); }},
      {"![", [](uint64_t) { return std::string("!["); }},
      {"**a", [](uint64_t) { return std::string("**a"); }},
      {"a*", [](uint64_t) { return std::string("a*"); }},
      {"a**", [](uint64_t) { return std::string("a**"); }},
      {"~~a", [](uint64_t) { return std::string("~~a"); }},
      {"[a](", [](uint64_t) { return std::string("[a]("); }},
      {"*a lines", [](uint64_t) { return std::string("*a\n"); }},
      {"html tags", [](uint64_t n) { return std::string(n == 0 ? "<div>" : "<b>a</b>"); }},
      {"html lines", [](uint64_t) { return std::string("<p>a</p>\n"); }},
      {"link definitions", [](uint64_t n) { return "[a" + std::to_string(n) + "]: /url\n"; }},
      {"table rows", [](uint64_t n) { return std::string(n == 0 ? "| h | i |\n|---|--:|\n" : "| *a* | b |\n"); }},
      {"word", [](uint64_t) { return std::string(4096, 'a'); }},
      {"code line", [](uint64_t n) { return n == 0 ? std::string("```\n") : std::string(4096, 'a'); }},
      {"*a* paragraphs", [](uint64_t) { return std::string("*a*\n\n"); }},
      // Spans with nothing in them: pairs of "**", "~~", empty links and pictures.
      {"*", [](uint64_t n) { return n == 0 ? std::string("x") : std::string(4096, '*'); }},
      {"~", [](uint64_t n) { return n == 0 ? std::string("x") : std::string(4096, '~'); }},
      {"[]()", [](uint64_t) { return std::string("[]()"); }},
      {"![]()", [](uint64_t) { return std::string("![]()"); }},
      {"list items", [](uint64_t) { return std::string("- a\n"); }},
      {"numbered items", [](uint64_t n) { return std::to_string(n % 1000000000) + ". a\n"; }},
      {"prose paragraphs",
       [](uint64_t n) {
         std::string paragraph;
         while (paragraph.size() < 2800) paragraph += "Words of an ordinary *paragraph*, " + std::to_string(n) + " ";
         return paragraph + "\n\n";
       }},
      {"*a paragraphs",
       [](uint64_t) {
         std::string paragraph;
         while (paragraph.size() < 2800) paragraph += "*a";
         return paragraph + "\n\n";
       }},
      {"`a", [](uint64_t) { return std::string("`a"); }},
      {"_a_b", [](uint64_t) { return std::string("_a_b"); }},
      // A header of a column every four bytes: 100,000 columns at 400 KB.
      {"wide header", nullptr, markdownShape("wide table header")},
  };
  return shapes;
}

std::filesystem::path frameShapeFile(size_t shape, uint64_t size) {
  const std::string name = "markdown-frame-" + std::to_string(shape) + "-" + std::to_string(size) + ".md";
  if (auto whole = frameShapes()[shape].whole) {
    return generatedFile(name, [&](const std::filesystem::path& path) {
      const std::string text = whole(size_t(size));
      std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    });
  }
  uint64_t n = 0;
  std::string chunk;
  return generatedFile(name, size, [&] {
    chunk.clear();
    while (chunk.size() < (1 << 16)) chunk += frameShapes()[shape].unit(n++);
    return std::string_view(chunk);
  });
}

// The reading lens in a shown window, 1000 by 800.
class LensWindow {
 public:
  LensWindow() {
    MainQueueQtBridge::install();
    lens_.view()->setParent(&window_);
    window_.resize(1000, 800);
    lens_.view()->resize(1000, 800);
    window_.show();
    QApplication::processEvents();
  }

  // From the lens's activation to the first frame of the document: read, parsed, built and laid
  // out (on a worker), handed over and painted. The paint's own share goes to `paintSeconds`, the
  // time until the whole text is shown (a long one shows its beginning first) to `wholeSeconds`,
  // and the processor time of all threads until the first frame to `processor` (less disturbed
  // than the time by other work on the machine).
  double firstFrame(const std::filesystem::path& file, double& paintSeconds, double& wholeSeconds,
                    double& processor) {
    auto buffer = openIndexed(warmPageCache(file));
    LensContext context;
    context.buffer = buffer;
    context.fileURL = file;
    std::vector<uint8_t> sample(std::min<size_t>(size_t(buffer->byteCount()), LensContext::kSampleLimit));
    buffer->read(0, sample);
    context.sample = sample;
    QApplication::processEvents();
    MarkdownView& view = *lens_.markdownView();
    bool shown = false;
    QMetaObject::Connection connection = QObject::connect(&view, &MarkdownView::documentShown, [&] { shown = true; });
    const double processorAtStart = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    lens_.activate(context);
    // Waits without spinning, so that the processor time is the work's.
    while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paintSeconds = secondsOf(1, [&] { view.textView()->viewport()->repaint(); });
    const double first = since();
    processor = processorSeconds() - processorAtStart;
    QObject::disconnect(connection);
    while (view.isRendering()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wholeSeconds = since();
    return first;
  }

  const MarkdownView& view() const { return *lens_.markdownView(); }

 private:
  QWidget window_;
  MarkdownLensMode lens_;
};

// range(0): the shape; range(1): 0 for a quarter of the document size, 1 for the whole. "ms/MiB"
// is the same for both sizes when the time grows linearly; "parse ms" is the lens's parse alone,
// "whole ms" the time until all the text is shown, "characters" how many it holds.
void BM_FirstFrame(benchmark::State& state) {
  const size_t shape = size_t(state.range(0));
  const uint64_t size = state.range(1) ? documentBytes() : documentBytes() / 4;
  state.SetLabel(std::string(frameShapes()[shape].name) + " " + std::to_string(size >> 10) + " KiB");
  const std::filesystem::path file = frameShapeFile(shape, size);
  double frame = 0, paint = 0, whole = 0, processor = 0, parse = 0;
  int64_t characters = 0;
  for (auto _ : state) {
    LensWindow window;
    frame = window.firstFrame(file, paint, whole, processor);
    characters = window.view().textView()->document()->characterCount();
  }
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    parse = secondsOf(1, [&] { benchmark::DoNotOptimize(MarkdownParser::parseDocument(text, MarkdownRenderPolicy())); });
  }
  state.counters["first frame ms"] = frame * 1000;
  state.counters["ms/MiB"] = frame * 1000 / (double(size) / double(1 << 20));
  state.counters["paint ms"] = paint * 1000;
  state.counters["whole ms"] = whole * 1000;
  state.counters["cpu ms"] = processor * 1000;
  state.counters["parse ms"] = parse * 1000;
  state.counters["characters"] = double(characters);
}

}  // namespace

BENCHMARK(BM_FirstFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(frameShapes().size()) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PolicyBoundBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ParseOrdinary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cmark)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParsePathological)
    ->DenseRange(0, int(markdownShapes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildAndLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The reader is measured without a display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
