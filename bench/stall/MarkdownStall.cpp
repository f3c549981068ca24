// The Markdown lens on inputs that used to freeze the window: thirty lines naming one large
// picture (opened, then a theme change), four tables of 2,000 columns, a long nested list, a
// paragraph of emphasis openers, and the inputs that make Markdown parsers slow (the Markdown
// benchmark's shapes). Each case opens the file in the lens of a shown window and runs the event
// loop until the document is on screen; "longest_ms" is the longest the interface thread was away
// from its loop, "shown_ms" how long the document took to be shown (read, parsed and laid out on a
// worker). Inputs are 8 MiB (the lens's reading limit) or QUARN_BENCH_BYTES when smaller; the
// picture and the tables shrink in proportion.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <string>

#include "Lenses/LensProtocol.h"
#include "UI/Theme.h"
#include "stall/StallProbe.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/MarkdownShapes.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/Lenses/MarkdownLensMode.h"
#include "ui/Markdown/MarkdownView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr uint64_t kReadingLimit = uint64_t(8) << 20;

uint64_t documentBytes() { return std::min(benchBytes(kReadingLimit), kReadingLimit); }
// The share of the full-size case this run uses.
double scale() { return double(documentBytes()) / double(kReadingLimit); }

// A file of about `size` bytes made of `unit(n)` for n = 0, 1, ...
std::filesystem::path repeatedFile(const std::string& name, uint64_t size, std::string (*unit)(uint64_t)) {
  uint64_t n = 0;
  std::string chunk;
  return generatedFile(name + "-" + std::to_string(size) + ".md", size, [&] {
    chunk.clear();
    while (chunk.size() < (1 << 20)) chunk += unit(n++);
    return std::string_view(chunk);
  });
}

// One picture of 8000 × 4000 pixels (scaled), mostly flat so the file stays near 100 KB.
std::filesystem::path pictureFolder() {
  const int width = std::max(8, int(8000 * scale()));
  const int height = std::max(4, int(4000 * scale()));
  const std::string name = "markdown-picture-" + std::to_string(width) + "x" + std::to_string(height);
  return generatedFile(name, [&](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(200);
    QPainter painter(&image);
    for (int k = 0; k < 400; ++k) painter.drawLine(k * 37 % width, 0, width - k * 53 % width, height);
    painter.end();
    image.save(QString::fromStdString((folder / "big.png").string()));
    std::string text = "# Pictures\n\n";
    for (int k = 0; k < 30; ++k) text += "![picture " + std::to_string(k) + "](big.png)\n\n";
    FILE* file = std::fopen((folder / "README.md").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  });
}

std::filesystem::path wideTablesFile() {
  const int columns = std::max(2, int(2000 * scale()));
  return generatedFile("markdown-tables-" + std::to_string(columns) + ".md", [&](const std::filesystem::path& path) {
    std::string text;
    for (int table = 0; table < 4; ++table) {
      std::string header = "|", rule = "|", row = "|";
      for (int c = 0; c < columns; ++c) {
        header += " h" + std::to_string(c) + " |";
        rule += "---|";
        row += " " + std::to_string(table * columns + c) + " |";
      }
      text += header + "\n" + rule + "\n" + row + "\n\n";
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  });
}

std::string nestedListUnit(uint64_t n) {
  const std::string k = std::to_string(n);
  return "- item " + k + "\n  - detail " + k + "\n    - note " + k + "\n";
}

std::string emphasisUnit(uint64_t) { return "*a _b "; }

// The lens in a shown window, the interface thread's longest stay away from its loop while the
// file opens in it and is drawn.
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

  double open(const std::filesystem::path& file) {
    auto buffer = openIndexed(file);
    LensContext context;
    context.buffer = buffer;
    context.fileURL = file;
    std::vector<uint8_t> sample(std::min<size_t>(size_t(buffer->byteCount()), LensContext::kSampleLimit));
    buffer->read(0, sample);
    context.sample = sample;
    return settle([&] { lens_.activate(context); });
  }

  double changeTheme() {
    return settle([] { Theme::reload(); });
  }

  const MarkdownView& view() const { return *lens_.markdownView(); }
  // How long the last document took to be shown.
  double shownMilliseconds() const { return shown_; }

 private:
  double settle(const std::function<void()>& work) {
    QApplication::processEvents();
    StallApplication::current().resetLongest();
    const auto start = std::chrono::steady_clock::now();
    double direct = measure(work);
    spinUntil([&] { return !lens_.markdownView()->isRendering(); });
    shown_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A few more turns for the paints and layout that follow.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    spinUntil([&] { return std::chrono::steady_clock::now() > until; });
    return std::max(direct, StallApplication::current().longestDispatchMilliseconds());
  }

  QWidget window_;
  MarkdownLensMode lens_;
  double shown_ = 0;
};

void report(benchmark::State& state, double longest) {
  state.counters["longest_ms"] = longest;
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / double(1 << 20);
}

void BM_MarkdownPicturesStall(benchmark::State& state) {
  const std::filesystem::path file = pictureFolder() / "README.md";
  double open = 0, theme = 0;
  for (auto _ : state) {
    LensWindow window;
    open = window.open(file);
    theme = window.changeTheme();
  }
  report(state, std::max(open, theme));
  state.counters["open_ms"] = open;
  state.counters["theme_ms"] = theme;
}

// Opens the file once per iteration in a fresh window.
void openStall(benchmark::State& state, const std::filesystem::path& file) {
  double longest = 0, shown = 0;
  for (auto _ : state) {
    LensWindow window;
    longest = window.open(file);
    shown = window.shownMilliseconds();
  }
  report(state, longest);
  state.counters["shown_ms"] = shown;
}

void BM_MarkdownWideTablesStall(benchmark::State& state) { openStall(state, wideTablesFile()); }

void BM_MarkdownNestedListStall(benchmark::State& state) {
  openStall(state, repeatedFile("markdown-nested-list", documentBytes(), nestedListUnit));
}

void BM_MarkdownEmphasisStall(benchmark::State& state) {
  openStall(state, repeatedFile("markdown-emphasis", documentBytes(), emphasisUnit));
}

void BM_MarkdownShapeStall(benchmark::State& state) {
  const size_t shape = size_t(state.range(0));
  state.SetLabel(markdownShapes()[shape].name);
  openStall(state, markdownShapeFile(shape, size_t(documentBytes())));
}

}  // namespace

BENCHMARK(BM_MarkdownPicturesStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MarkdownWideTablesStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MarkdownNestedListStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MarkdownEmphasisStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MarkdownShapeStall)
    ->DenseRange(0, int(markdownShapes().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
