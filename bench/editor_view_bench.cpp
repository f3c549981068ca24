// The editor view on huge logs, offscreen in a 1920 × 1080 view at the default editor font:
//   - opening a 2 GiB log and painting its first rows: provider, buffer, binding, the index's
//     first report and the first frame (target 50 ms);
//   - a keystroke in the middle of a fully indexed 1 GiB log until the next frame is painted
//     (target 16 ms);
//   - index progress reports handled on the main thread, on a small and on the 2 GiB document
//     (the same cost whatever the size).
// Each reports percentiles in milliseconds (or microseconds for reports), wall clock and processor
// time of the main thread; opening also splits its time into opening and binding, the index having
// the first screen's rows, its (throttled) report of them reaching the view, and the frame. QUARN_BENCH_BYTES sets the
// larger log's size; the smaller is half.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Toolkit/EditorFont.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

uint64_t largeSize() { return benchBytes(uint64_t(2) << 30); }
bool isQuickRun() { return largeSize() < (uint64_t(64) << 20); }

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(benchmark::State& state, const std::vector<double>& times, const std::vector<double>& cpu,
            const char* unit = "ms") {
  const std::string u(unit);
  state.counters["p50_" + u] = percentile(times, 0.5);
  state.counters["p99_" + u] = percentile(times, 0.99);
  state.counters["max_" + u] = percentile(times, 1);
  state.counters["cpu_p50_" + u] = percentile(cpu, 0.5);
  state.counters["cpu_p99_" + u] = percentile(cpu, 0.99);
  state.counters["samples"] = double(times.size());
}

// Wall and processor milliseconds of one call.
template <typename F>
void timed(std::vector<double>& wall, std::vector<double>& cpu, F&& work) {
  const double cpuStart = threadMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  cpu.push_back(threadMilliseconds() - cpuStart);
}

struct Window {
  Window() {
    view.resize(kWidth, kHeight);
    view.show();
  }
  void paint() { view.canvas().render(&frame); }
  // Wires the buffer's index reports to the view, as the window does.
  void bind(const std::shared_ptr<PieceTableBuffer>& buffer) {
    view.setBuffer(buffer);
    buffer->setOnIndexProgress(
        [this](const LineIndex::Progress& progress) { view.indexDidProgress(progress.lineCount); });
  }

  EditorView view;
  QImage frame{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
};

void BM_OpenAndPaintFirstRows(benchmark::State& state) {
  const std::filesystem::path file = warmPageCache(logFile(largeSize()));
  Window window;
  window.paint();  // glyph caches
  const int64_t screenRows = int64_t(kHeight / Theme::lineHeight()) + 1;
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  std::vector<double> times, cpu, bound, readable, reported, frames;
  for (auto _ : state) {
    for (int i = 0, runs = isQuickRun() ? 5 : 30; i < runs; ++i) {
      std::shared_ptr<PieceTableBuffer> buffer;
      Clock::time_point start, binding, rows, report, painted;
      timed(times, cpu, [&] {
        start = Clock::now();
        buffer = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(file), int64_t(4) << 20,
                                                    std::make_shared<MainQueueScheduler>());
        window.bind(buffer);
        binding = Clock::now();
        // The view learns of the first screen's rows from an index report, as in the window; the
        // index has them readable somewhat earlier.
        bool haveRows = false;
        while (window.view.scroll().model.lineCount < screenRows && !buffer->isFullyIndexed()) {
          MainQueue::drain();
          if (!haveRows && buffer->lineCount() >= screenRows) {
            haveRows = true;
            rows = Clock::now();
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        report = Clock::now();
        if (!haveRows) rows = report;
        window.paint();
        painted = Clock::now();
      });
      bound.push_back(since(start, binding));
      readable.push_back(since(start, rows));
      reported.push_back(since(start, report));
      frames.push_back(since(report, painted));
      window.view.setBuffer(nullptr);
      buffer.reset();
      MainQueue::drain();
    }
  }
  // Opening and binding; the first screen's rows indexed; the index's report of them to the view.
  state.counters["open_bind_p50_ms"] = percentile(bound, 0.5);
  state.counters["rows_indexed_p50_ms"] = percentile(readable, 0.5);
  state.counters["rows_reported_p50_ms"] = percentile(reported, 0.5);
  state.counters["frame_p50_ms"] = percentile(frames, 0.5);
  report(state, times, cpu);
  state.counters["document_bytes"] = double(std::filesystem::file_size(file));
}
BENCHMARK(BM_OpenAndPaintFirstRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeystrokeToNextFrame(benchmark::State& state) {
  std::shared_ptr<PieceTableBuffer> buffer = openIndexed(warmPageCache(logFile(largeSize() / 2)));
  Window window;
  window.bind(buffer);
  MainQueue::drain();
  const int64_t middle = buffer->byteOffset(buffer->lineCount() / 2) + 10;
  window.view.editController()->select({middle, middle});
  window.paint();
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (int i = 0, keys = isQuickRun() ? 50 : 500; i < keys; ++i) {
      const bool letter = i % 10 != 9;
      const Qt::Key key = letter ? Qt::Key(Qt::Key_A + i % 26) : Qt::Key_Return;
      const QString text = letter ? QString(QChar('a' + i % 26)) : QString("\r");
      timed(times, cpu, [&] {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&window.view, &press);
        window.paint();
      });
    }
  }
  report(state, times, cpu);
  state.counters["first_ms"] = times.front();
  state.counters["document_bytes"] = double(buffer->byteCount());
}
BENCHMARK(BM_KeystrokeToNextFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// Argument 0: a 4 MiB log; 1: the large one.
void BM_IndexReport(benchmark::State& state) {
  const uint64_t size = state.range(0) == 0 ? uint64_t(4) << 20 : largeSize();
  std::shared_ptr<PieceTableBuffer> buffer = openIndexed(warmPageCache(logFile(size)));
  Window window;
  window.bind(buffer);
  MainQueue::drain();
  window.paint();
  std::vector<double> times, cpu;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      timed(times, cpu, [&] { window.view.indexDidProgress(buffer->lineCount()); });
    }
  }
  for (double& t : times) t *= 1000;
  for (double& t : cpu) t *= 1000;
  report(state, times, cpu, "us");
  state.counters["document_bytes"] = double(buffer->byteCount());
}
BENCHMARK(BM_IndexReport)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "editor-view-settings"); }
