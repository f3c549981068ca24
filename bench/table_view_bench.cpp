// The table lens over a large warm CSV (the file of table_bench), drawn offscreen into a
// 1920 × 1080 image at the default editor font:
//   - from activation (snapshot, record index started, view configured) to the first frame that
//     shows a screen of rows, while the index goes on in the background; the target is 50 ms;
//   - frames after jumps to rows around the middle of the finished table; the target is 16 ms.
// Each reports percentiles in milliseconds. QUARN_BENCH_BYTES sets the file's size (default 1 GiB).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Toolkit/EditorFont.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::shared_ptr<PieceTableBuffer>& csvBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(warmPageCache(tableFile(benchBytes())));
  return buffer;
}

const std::filesystem::path& csvPath() {
  static const std::filesystem::path path = tableFile(benchBytes());
  return path;
}

Bytes sampleOf(const PieceTableBuffer& buffer) {
  return buffer.bytes({0, std::min<int64_t>(buffer.byteCount(), 8192)});
}

// A lens whose view is laid out at full screen size, as the window shows it.
std::unique_ptr<TableLensMode> screenLens() {
  auto lens = std::make_unique<TableLensMode>();
  lens->view()->resize(kWidth, kHeight);
  lens->view()->show();
  return lens;
}

void drawFrame(QWidget& view, QImage& image) { view.render(&image); }

void BM_FirstRowsAfterActivation(benchmark::State& state) {
  const auto& buffer = csvBuffer();
  const Bytes sample = sampleOf(*buffer);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  int64_t rowsShown = 0;
  for (auto _ : state) {
    auto lens = screenLens();
    RowLensView& rows = *lens->tableView()->lens();
    const double screenRows = rows.scroll().model.visibleLineCount;
    const auto start = Clock::now();
    lens->activate(buffer, csvPath(), sample);
    // Frames as the index reports, until one shows a full screen of rows.
    for (;;) {
      MainQueue::drain();
      drawFrame(*lens->view(), image);
      if (double(rows.scroll().model.lineCount) >= screenRows) break;
    }
    const double elapsed = milliseconds(Clock::now() - start);
    state.SetIterationTime(elapsed / 1e3);
    times.push_back(elapsed);
    rowsShown = rows.scroll().model.lineCount;
    lens->cancelIndex();
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["rows_when_shown"] = double(rowsShown);
  state.counters["document_bytes"] = double(buffer->byteCount());
}
BENCHMARK(BM_FirstRowsAfterActivation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FrameAfterJumpToMiddle(benchmark::State& state) {
  const auto& buffer = csvBuffer();
  auto lens = screenLens();
  lens->activate(buffer, csvPath(), sampleOf(*buffer));
  auto index = lens->csvRecordIndex();
  MainQueue::runUntil([&] { return index->isComplete(); }, std::chrono::minutes(10));
  MainQueue::drain();
  if (!index->isComplete()) {
    state.SkipWithError("the record index did not complete");
    return;
  }
  const int64_t rowCount = lens->tableView()->model().activeSource()->rowCount();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  drawFrame(*lens->view(), image);
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> aroundMiddle(rowCount / 2 - rowCount / 20, rowCount / 2 + rowCount / 20);
  std::vector<double> times;
  for (auto _ : state) {
    for (int jump = 0; jump < 200; ++jump) {
      const auto start = Clock::now();
      lens->goToRow(aroundMiddle(random));
      drawFrame(*lens->view(), image);
      times.push_back(milliseconds(Clock::now() - start));
    }
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["rows"] = double(rowCount);
}
BENCHMARK(BM_FrameAfterJumpToMiddle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "table-view-settings"); }
