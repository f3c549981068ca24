// The log lens over a large warm log (the file most benchmarks read), drawn offscreen into a
// 1920 × 1080 image at the default editor font, levels and timestamps coloured:
//   - from activation (snapshot, row source, view configured) on a document whose line index has
//     just started to the first frame that shows a screen of rows; the target is 50 ms, and the
//     counter index_running tells whether the index was still running when that frame was drawn;
//     activate_ms and frame_ms are the lens's own parts, first_report_ms when the index's first report
//     (which the scan sends no sooner than 50 ms after it starts) reached the main thread;
//   - frames after jumps to lines around the middle of the fully indexed log; the target is 16 ms.
// Each reports percentiles in milliseconds. QUARN_BENCH_BYTES sets the file's size (default 1 GiB).
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::filesystem::path& logPath() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

LensContext contextOf(const std::shared_ptr<PieceTableBuffer>& buffer) {
  Bytes sample = buffer->bytes({0, std::min<int64_t>(buffer->byteCount(), int64_t(LensContext::kSampleLimit))});
  return LensContext{buffer, logPath(), nullptr, DetectedEncoding::utf8(), 0, std::move(sample)};
}

// A lens whose view is laid out at full screen size, as the window shows it.
std::unique_ptr<LogLensMode> screenLens() {
  auto lens = std::make_unique<LogLensMode>();
  lens->view()->resize(kWidth, kHeight);
  lens->view()->show();
  return lens;
}

void BM_FirstRowsAfterActivation(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  // The lens's own parts of the time, the activation and the frames, and when the index's first
  // report arrived.
  std::vector<double> activations;
  std::vector<double> reports;
  std::vector<double> frames;
  int64_t rowsShown = 0;
  int runningAtFrame = 0;
  int64_t byteCount = 0;
  for (auto _ : state) {
    auto lens = screenLens();
    RowLensView& rows = lens->logView()->lens();
    const double screenRows = rows.scroll().model.visibleLineCount;
    // The document as a window opens it: the index starts in the background and reports on the
    // main queue.
    auto buffer = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(logPath()), 4 << 20,
                                                     std::make_shared<MainQueueScheduler>());
    byteCount = buffer->byteCount();
    const auto start = Clock::now();
    lens->activate(contextOf(buffer));
    activations.push_back(milliseconds(Clock::now() - start));
    // The frame of the activation, then one per index report as the window draws them, until one
    // shows a full screen of rows.
    lens->view()->render(&image);
    int64_t reported = 0;
    while (double(rows.scroll().model.lineCount) < screenRows) {
      MainQueue::drain();
      if (buffer->lineCount() == reported) continue;
      reported = buffer->lineCount();
      if (reports.size() < times.size() + 1) reports.push_back(milliseconds(Clock::now() - start));
      lens->contentDidChange(nullptr);
      const auto frameStart = Clock::now();
      lens->view()->render(&image);
      frames.push_back(milliseconds(Clock::now() - frameStart));
    }
    const double elapsed = milliseconds(Clock::now() - start);
    state.SetIterationTime(elapsed / 1e3);
    times.push_back(elapsed);
    rowsShown = rows.scroll().model.lineCount;
    if (!buffer->isFullyIndexed()) ++runningAtFrame;
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["activate_ms"] = percentile(activations, 0.5);
  state.counters["frame_ms"] = percentile(frames, 0.5);
  state.counters["first_report_ms"] = percentile(reports, 0.5);
  state.counters["rows_when_shown"] = double(rowsShown);
  state.counters["index_running"] = double(runningAtFrame) / double(std::max<size_t>(times.size(), 1));
  state.counters["document_bytes"] = double(byteCount);
}
BENCHMARK(BM_FirstRowsAfterActivation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FrameAfterJumpToMiddle(benchmark::State& state) {
  const auto buffer = openIndexed(logPath());
  auto lens = screenLens();
  lens->activate(contextOf(buffer));
  MainQueue::drain();
  const int64_t lineCount = buffer->lineCount();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  lens->view()->render(&image);
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> aroundMiddle(lineCount / 2 - lineCount / 20, lineCount / 2 + lineCount / 20);
  std::vector<double> times;
  for (auto _ : state) {
    for (int jump = 0; jump < 200; ++jump) {
      const auto start = Clock::now();
      lens->goTo(LensGoTo::line(aroundMiddle(random)), *buffer);
      lens->view()->render(&image);
      times.push_back(milliseconds(Clock::now() - start));
    }
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["lines"] = double(lineCount);
}
BENCHMARK(BM_FrameAfterJumpToMiddle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "lens-settings"); }
