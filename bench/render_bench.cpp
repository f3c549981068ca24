// Frames of the unwrapped text canvas rendered offscreen into a 1920 × 1080 image at the default
// editor font, with a highlight provider and three decoration providers installed (bracket
// nesting, recognised values and rule matches, combined as the window combines them):
//   - at 1,000 random positions of a fully indexed log (2 GiB by default);
//   - a screen of 1 MiB single-line JSON records scrolled sideways to column 900,000;
//   - 10,000 collapsed folds over the log;
//   - soft wrap on, at 1,000 random lines of a fully indexed file (2 GiB by default) mixing short
//     log lines, lines of 2 KiB that wrap and lines of 100 KiB drawn unwrapped;
//   - byte-view frames at 1,000 random offsets of a sparse file (4 GiB by default).
// Each reports the frame times' percentiles in milliseconds, wall clock and processor time of the
// drawing thread; the target is 16 ms for each.
// Also the minimap's profile of a 1,080-point strip over a fully indexed file of short lines
// (1 GiB by default, about 100 million lines), which must cost well under a millisecond.
// QUARN_BENCH_BYTES sets the inputs' sizes; they are generated once and reused.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Decorations/CompositeDecorationProvider.h"
#include "Language/HighlightProvider.h"
#include "Rendering/FoldMap.h"
#include "Rendering/MinimapModel.h"
#include "UI/Theme.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/Rendering/ByteView.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Toolkit/EditorFont.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Frames per measurement: 1,000, or a tenth of that for the small inputs of a quick check.
int frameCount() { return benchBytes(uint64_t(2) << 30) < (uint64_t(64) << 20) ? 100 : 1000; }
// What every provider of the application may read from the start of an asked range.
constexpr int64_t kProviderReadLimit = 256 << 10;

Bytes readFor(const TextBuffer& buffer, ByteRange range) {
  return buffer.bytes({range.lower, std::min(range.upper, range.lower + kProviderReadLimit)});
}

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool isWord(uint8_t b) { return isDigit(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_'; }

// A lexer's worth of spans: strings, numbers, upper-case keywords, punctuation.
class TokenHighlighter final : public HighlightProvider {
 public:
  explicit TokenHighlighter(const TextBuffer& buffer) : buffer_(buffer) {}
  std::vector<HighlightSpan> spans(ByteRange in) override {
    Bytes bytes = readFor(buffer_, in);
    std::vector<HighlightSpan> spans;
    size_t i = 0, n = bytes.size();
    auto add = [&](size_t from, size_t to, HighlightKind kind) {
      spans.push_back({{in.lower + int64_t(from), in.lower + int64_t(to)}, kind});
    };
    while (i < n) {
      uint8_t b = bytes[i];
      size_t start = i;
      if (b == '"') {
        for (++i; i < n && bytes[i] != '"' && bytes[i] != '\n'; ++i) {
        }
        i = std::min(i + 1, n);
        add(start, i, HighlightKind::string);
      } else if (isDigit(b)) {
        while (i < n && (isDigit(bytes[i]) || bytes[i] == '.')) ++i;
        add(start, i, HighlightKind::number);
      } else if (isWord(b)) {
        bool upper = true;
        while (i < n && isWord(bytes[i])) upper = upper && !(bytes[i] >= 'a' && bytes[i] <= 'z'), ++i;
        if (upper && i - start > 2) add(start, i, HighlightKind::keyword);
      } else if (std::strchr("{}[]():,=", b) && b != 0) {
        add(start, ++i, HighlightKind::punctuation);
      } else {
        ++i;
      }
    }
    return spans;
  }
  void didEdit(const BufferEdit&) override {}
  void reload() override {}

 private:
  const TextBuffer& buffer_;
};

// A decoration provider that scans what it may read from the start of the asked range.
class ScanningDecorations final : public DecorationProvider {
 public:
  using Scan = std::function<void(const Bytes&, int64_t lower, std::vector<Decoration>& found)>;
  ScanningDecorations(const TextBuffer& buffer, Scan scan) : buffer_(buffer), scan_(std::move(scan)) {}
  std::vector<Decoration> decorations(ByteRange in) override {
    std::vector<Decoration> found;
    scan_(readFor(buffer_, in), in.lower, found);
    return found;
  }

 private:
  const TextBuffer& buffer_;
  Scan scan_;
};

// Bracket nesting colours.
void scanNesting(const Bytes& bytes, int64_t lower, std::vector<Decoration>& found) {
  int64_t depth = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i];
    bool open = b == '{' || b == '[' || b == '(', close = b == '}' || b == ']' || b == ')';
    if (!open && !close) continue;
    if (close) --depth;
    int64_t at = lower + int64_t(i);
    found.push_back({{at, at + 1}, Decoration::Style::textColor(DecorationColor::nesting(depth))});
    if (open) ++depth;
  }
}

// Recognised values: dotted quads get an underline, ten-digit numbers a note.
void scanValues(const Bytes& bytes, int64_t lower, std::vector<Decoration>& found) {
  size_t i = 0, n = bytes.size();
  while (i < n) {
    if (!isDigit(bytes[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    int dots = 0;
    while (i < n && (isDigit(bytes[i]) || bytes[i] == '.')) dots += bytes[i++] == '.';
    ByteRange range{lower + int64_t(start), lower + int64_t(i)};
    if (dots == 3) {
      found.push_back({range, Decoration::Style::underline(DecorationColor::of(DecorationColor::Kind::link))});
    } else if (dots == 0 && i - start == 10) {
      found.push_back({range, Decoration::Style::trailingText("2001-09-09T01:46:40Z")});
    }
  }
}

// A user's rules: every "ERROR" in the error colour, every "WARN" underlined.
void scanRules(const Bytes& bytes, int64_t lower, std::vector<Decoration>& found) {
  auto find = [&](std::string_view word, Decoration::Style style) {
    const uint8_t* at = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    while (const void* hit = memmem(at, size_t(end - at), word.data(), word.size())) {
      int64_t offset = static_cast<const uint8_t*>(hit) - bytes.data();
      found.push_back({{lower + offset, lower + offset + int64_t(word.size())}, style});
      at = static_cast<const uint8_t*>(hit) + word.size();
    }
  };
  find("ERROR", Decoration::Style::textColor(DecorationColor::of(DecorationColor::Kind::error)));
  find("WARN", Decoration::Style::underline(DecorationColor::of(DecorationColor::Kind::warning)));
}

std::shared_ptr<PieceTableBuffer> logBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer =
      openIndexed(warmPageCache(logFile(benchBytes(uint64_t(2) << 30))));
  return buffer;
}

// Lines of 1 MiB of minified JSON records; as many as a screen holds, fewer for small runs.
std::shared_ptr<PieceTableBuffer> jsonLinesBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    constexpr int64_t kLine = 1 << 20;
    const int64_t lines = std::clamp<int64_t>(int64_t(benchBytes(uint64_t(80) << 20) / uint64_t(kLine)), 4, 80);
    auto path = generatedFile("render-json-lines-" + std::to_string(lines) + ".json", [&](const auto& into) {
      std::string line;
      line.reserve(size_t(kLine));
      FILE* out = std::fopen(into.c_str(), "wb");
      for (int64_t l = 0; l < lines; ++l) {
        line = "[";
        for (int64_t i = 0; int64_t(line.size()) < kLine - 200; ++i) {
          line += "{\"id\":" + std::to_string(l * 100000 + i) + ",\"ip\":\"10.0." + std::to_string(i % 256) +
                  ".7\",\"tags\":[\"a\",\"b\"],\"ok\":true},";
        }
        line += "{}]\n";
        std::fwrite(line.data(), 1, line.size(), out);
      }
      std::fclose(out);
    });
    return openIndexed(warmPageCache(path));
  }();
  return buffer;
}

// Groups of eight log lines and a 2 KiB line of words; every eighth group also a 100 KiB line of
// minified JSON, longer than any line that wraps.
std::shared_ptr<PieceTableBuffer> mixedLinesBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    const uint64_t size = benchBytes(uint64_t(2) << 30);
    std::string words, json, group;
    while (words.size() < 2047) words += "wrapped words of a paragraph " + std::to_string(words.size()) + " ";
    words.resize(2047);
    words += "\n";
    for (int i = 0; json.size() < (100 << 10) - 40; ++i) json += "{\"id\":" + std::to_string(i) + ",\"ok\":true},";
    json += "{}\n";
    uint64_t n = 0;
    auto next = [=, groupCount = uint64_t(0)]() mutable -> std::string_view {
      group.clear();
      for (int i = 0; i < 8; ++i) appendLogLine(group, n++);
      group += words;
      if (++groupCount % 8 == 0) group += json;
      return group;
    };
    auto path = generatedFile("render-mixed-lines-" + std::to_string(size) + ".txt", size, next);
    return openIndexed(warmPageCache(path));
  }();
  return buffer;
}

// Short lines of 0 to 19 letters, 10.5 bytes on average with their line feeds: 100 million lines
// in 1 GiB.
std::shared_ptr<PieceTableBuffer> shortLinesBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    const uint64_t size = benchBytes(uint64_t(1) << 30);
    std::string block;
    while (block.size() < (1 << 20)) {
      for (int length = 0; length < 20; ++length) block += std::string(size_t(length), 'a' + char(length)) + "\n";
    }
    auto path = generatedFile("minimap-short-lines-" + std::to_string(size) + ".txt", size,
                              [&]() -> std::string_view { return block; });
    return openIndexed(warmPageCache(path));
  }();
  return buffer;
}

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall time of one frame of the widget; its processor time goes to `cpu`, which on a busy machine
// says what the frame costs without the time spent waiting for a processor.
double renderMilliseconds(QWidget& widget, QImage& image, std::vector<double>* cpu) {
  double cpuStart = threadMilliseconds();
  auto start = std::chrono::steady_clock::now();
  widget.render(&image);
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (cpu) cpu->push_back(threadMilliseconds() - cpuStart);
  return wall;
}

struct Scene {
  explicit Scene(std::shared_ptr<PieceTableBuffer> document) : buffer(std::move(document)) {
    canvas.resize(kWidth, kHeight);
    canvas.buffer = buffer;
    canvas.highlightProvider = std::make_shared<TokenHighlighter>(*buffer);
    canvas.decorationProvider = std::make_shared<CompositeDecorationProvider>(
        std::vector<std::shared_ptr<DecorationProvider>>{std::make_shared<ScanningDecorations>(*buffer, scanNesting),
                                                         std::make_shared<ScanningDecorations>(*buffer, scanValues),
                                                         std::make_shared<ScanningDecorations>(*buffer, scanRules)});
  }

  double frameMilliseconds(std::vector<double>* cpu = nullptr) { return renderMilliseconds(canvas, image, cpu); }

  std::shared_ptr<PieceTableBuffer> buffer;
  CanvasTextView canvas;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
};

void report(benchmark::State& state, const std::vector<double>& times, const std::vector<double>& cpu) {
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.counters["frames"] = double(times.size());
}

// frameCount() frames, each with one of `rows` rows at the top, chosen at random.
void framesAtRandomRows(benchmark::State& state, Scene& scene, int64_t rows, uint64_t seed) {
  std::mt19937_64 rng(seed);
  scene.frameMilliseconds();  // glyph caches
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (int i = 0, frames = frameCount(); i < frames; ++i) {
      scene.canvas.topPosition = double(rng() % uint64_t(std::max<int64_t>(rows, 1)));
      times.push_back(scene.frameMilliseconds(&cpu));
    }
  }
  report(state, times, cpu);
}

void BM_FramesAtRandomPositions(benchmark::State& state) {
  Scene scene(logBuffer());
  framesAtRandomRows(state, scene, scene.buffer->displayLineCount(), 7);
  state.counters["document_bytes"] = double(scene.buffer->byteCount());
}
BENCHMARK(BM_FramesAtRandomPositions)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MinifiedJSONScrolledSideways(benchmark::State& state) {
  Scene scene(jsonLinesBuffer());
  // The same screen without highlighting and decorations: the frame's own share.
  if (state.range(0) == 0) {
    scene.canvas.highlightProvider = nullptr;
    scene.canvas.decorationProvider = nullptr;
  }
  scene.canvas.xOffset = 900000 * Theme::charWidth();
  scene.frameMilliseconds();
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      scene.canvas.topPosition = double(i % 2);
      times.push_back(scene.frameMilliseconds(&cpu));
    }
  }
  report(state, times, cpu);
  state.counters["line_bytes"] = double(scene.buffer->byteOffset(1));
}
BENCHMARK(BM_MinifiedJSONScrolledSideways)
    ->ArgName("providers")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_TenThousandCollapsedFolds(benchmark::State& state) {
  Scene scene(logBuffer());
  const int64_t lines = scene.buffer->displayLineCount();
  // 10,000 folds spread over the document, each hiding half of the lines up to the next.
  std::vector<Fold> folds;
  const int64_t step = std::max<int64_t>(lines / 10000, 2);
  for (int64_t header = 0; header + step / 2 < lines && folds.size() < 10000; header += step) {
    folds.push_back({header, header + step / 2});
    scene.canvas.foldableHeaderLines.insert(header);
    scene.canvas.collapsedHeaderLines.insert(header);
  }
  scene.canvas.foldMap = FoldMap(lines, folds);
  framesAtRandomRows(state, scene, scene.canvas.foldMap->visibleLineCount(), 11);
  state.counters["folds"] = double(folds.size());
}
BENCHMARK(BM_TenThousandCollapsedFolds)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WrappedFramesAtRandomLines(benchmark::State& state) {
  Scene scene(mixedLinesBuffer());
  scene.canvas.wrapEnabled = true;
  const int64_t lines = scene.buffer->displayLineCount();
  std::mt19937_64 rng(13);
  scene.frameMilliseconds();  // glyph caches
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (int i = 0, frames = frameCount(); i < frames; ++i) {
      scene.canvas.wrapTopLine = int64_t(rng() % uint64_t(std::max<int64_t>(lines, 1)));
      times.push_back(scene.frameMilliseconds(&cpu));
    }
  }
  report(state, times, cpu);
  state.counters["document_bytes"] = double(scene.buffer->byteCount());
}
BENCHMARK(BM_WrappedFramesAtRandomLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MinimapProfile(benchmark::State& state) {
  std::shared_ptr<PieceTableBuffer> buffer = shortLinesBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(MinimapModel::profile(*buffer, 1080));
  state.counters["lines"] = double(buffer->displayLineCount());
}
BENCHMARK(BM_MinimapProfile)->Unit(benchmark::kMicrosecond);

// A sparse file of 4 GiB by default: its holes read as zeros at once, so the frames measure the
// grid's own work at offsets with nine hexadecimal digits.
std::shared_ptr<PieceTableBuffer> sparseBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    const uint64_t size = benchBytes(uint64_t(4) << 30);
    auto path = generatedFile("render-sparse-" + std::to_string(size) + ".bin", [&](const auto& into) {
      std::ofstream(into, std::ios::binary).close();
      std::filesystem::resize_file(into, size);
    });
    return openIndexed(path);
  }();
  return buffer;
}

void BM_ByteViewFramesAtRandomOffsets(benchmark::State& state) {
  auto buffer = sparseBuffer();
  ByteView view;
  view.resize(kWidth, kHeight);
  view.setDocument(buffer, nullptr);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  renderMilliseconds(view, image, nullptr);  // glyph caches
  std::mt19937_64 rng(13);
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (int i = 0, frames = frameCount(); i < frames; ++i) {
      view.goToOffset(int64_t(rng() % uint64_t(buffer->byteCount())));
      times.push_back(renderMilliseconds(view, image, &cpu));
    }
  }
  report(state, times, cpu);
  state.counters["document_bytes"] = double(buffer->byteCount());
  state.counters["bytes_per_row"] = double(view.bytesPerRow());
}
BENCHMARK(BM_ByteViewFramesAtRandomOffsets)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "render-settings"); }
