// Opening a large warm log (4 GiB unless QUARN_BENCH_BYTES says otherwise) in a document window of
// 1920 × 1080 drawn offscreen, from the call that opens the file to the first frame of the window
// that shows a screen of the document's first rows (the index has found them and the lens drew
// them); the target is 50 ms. The same run times `wc -l` over the same warm file and reports the
// ratio of the two (open_to_wc, meant to be far below 1). Percentiles in milliseconds. The
// program's launch to its first window is timed against a minimal Qt program in
// window_open/LaunchCases.cpp.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "Model/PieceTableBuffer.h"
#include "UI/Theme.h"
#include "platform/Dispatch.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/StatusBarView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::filesystem::path& logPath() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes(uint64_t(4) << 30)));
  return path;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  // The rows a screen holds, less the header and status bars.
  const int64_t screenRows = int64_t(std::floor((kHeight - 56) / Theme::lineHeight()));
  std::vector<double> times;
  std::vector<double> waitingForRows;
  std::vector<double> firstReports;
  int64_t rowsShown = 0;
  const std::filesystem::path& path = logPath();
  for (auto _ : state) {
    // Recent lists, frame store and settings of its own: the window touches nothing of the user's.
    MainWindowController window(MainWindowController::Services{});
    window.resize(kWidth, kHeight);
    window.show();
    QApplication::processEvents();
    const auto start = Clock::now();
    if (!window.opening().loadFile(path)) {
      state.SkipWithError("the file did not open");
      return;
    }
    const auto opened = Clock::now();
    // Frames as the window draws them: one after the open, then one per turn of the event loop,
    // until a frame is drawn while the buffer knows a screen of rows (or all rows of a shorter
    // document). The rows come from the index's partial state; its reports only refresh counts.
    const PieceTableBuffer& buffer = *window.session.documentBuffer;
    std::optional<double> firstReport;
    for (;;) {
      const bool rowsKnown = buffer.lineCount() >= screenRows || buffer.isFullyIndexed();
      window.render(&image);
      if (!firstReport && window.layout().statusBar()->lineCount() > 0)
        firstReport = milliseconds(Clock::now() - start);
      if (rowsKnown) break;
      if (!MainQueue::runUntil([&] { return buffer.lineCount() >= screenRows; }, std::chrono::milliseconds(1))) {
        QApplication::processEvents();
      }
    }
    const double elapsed = milliseconds(Clock::now() - start);
    state.SetIterationTime(elapsed / 1e3);
    times.push_back(elapsed);
    waitingForRows.push_back(milliseconds(Clock::now() - opened));
    firstReports.push_back(firstReport.value_or(0));
    rowsShown = buffer.lineCount();
    window.tab().windowWillClose();
  }
  const auto wcStart = Clock::now();
  runShell("wc -l '" + path.string() + "' > /dev/null");
  const double wc = milliseconds(Clock::now() - wcStart);
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["after_open_ms"] = percentile(waitingForRows, 0.5);
  // The line index reports no sooner than 50 ms after its scan starts; the status bar's count waits
  // for it, the rows do not. Zero when no report came before the rows were drawn.
  state.counters["first_report_ms"] = percentile(firstReports, 0.5);
  state.counters["wc_l_ms"] = wc;
  state.counters["open_to_wc"] = percentile(times, 0.5) / std::max(wc, 1e-3);
  state.counters["lines_reported"] = double(rowsShown);
  state.counters["document_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_OpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "window-open-settings"); }
