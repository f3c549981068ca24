// A large log (2 GiB unless QUARN_BENCH_BYTES says otherwise) open in a 1920 × 1080 window, in the
// log lens with Follow on, while another program appends one line at a time: per appended line
// the longest interface-thread block (longest_ms), the CPU the whole process spent until the
// line shows (cpu_per_append_ms, p50) and how much of the last row the bottom edge hides
// (last_row_hidden_px, the largest seen). The log is a private copy, appended to and deleted.
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>
#include <string>

#include "Model/PieceTableBuffer.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

int64_t shownRows(MainWindowController& window) {
  LogView* log = window.windowLenses().presenter->logLens().logView();
  return log && log->activeSource() ? log->activeSource()->rowCount() : 0;
}

// Points of the last row below what the rows' area shows (the horizontal scroller covers the
// bottom of the view).
double lastRowHidden(MainWindowController& window) {
  RowLensView& rows = window.windowLenses().presenter->logLens().logView()->lens();
  const VirtualScrollModel& model = rows.scroll().model;
  const double bottom = rows.headerHeight + (double(model.lineCount) - model.topPosition) * rows.rowHeight();
  double visible = double(rows.height());
  if (QScrollBar* scroller = rows.scroll().horizontalScroller; scroller && scroller->isVisible()) {
    visible -= scroller->height();
  }
  return std::max(bottom - visible, 0.0);
}

void BM_FollowModeAppend(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path source = warmPageCache(logFile(benchBytes(uint64_t(2) << 30)));
  const std::filesystem::path file = benchFolder() / ("follow-" + std::to_string(::getpid()) + ".log");
  runShell("cp --reflink=auto '" + source.string() + "' '" + file.string() + "'");

  std::vector<double> longest, cpu, hidden;
  {
    MainWindowController window(MainWindowController::Services{});
    window.resize(1920, 1080);
    window.show();
    if (!window.opening().loadFile(file)) {
      state.SkipWithError("the log did not open");
      return;
    }
    window.windowLenses().setViewMode(DocumentViewMode::log);
    if (!spinUntil([&] { return window.session.documentBuffer->isFullyIndexed(); })) {
      state.SkipWithError("the log was not indexed in time");
      return;
    }
    window.windowLenses().presenter->logLens().followCheckbox()->setChecked(true);
    spinUntil([] { return false; }, 200);

    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    uint64_t n = 1'000'000'000;
    for (auto _ : state) {
      const int64_t before = shownRows(window);
      std::string line;
      appendLogLine(line, n++);
      application.resetLongest();
      const double cpuStart = processCpuMilliseconds();
      const auto start = std::chrono::steady_clock::now();
      if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        state.SkipWithError("the line was not appended");
        break;
      }
      // The generated log ends inside a line, which the first append completes.
      const int64_t expected = int64_t(std::filesystem::file_size(file));
      if (!spinUntil([&] {
            const auto& buffer = window.session.documentBuffer;
            return buffer->byteCount() == expected && buffer->isFullyIndexed() &&
                   shownRows(window) == buffer->lineCount() && shownRows(window) >= before;
          })) {
        state.SkipWithError("the appended line never showed");
        break;
      }
      state.SetIterationTime(milliseconds(std::chrono::steady_clock::now() - start) / 1e3);
      cpu.push_back(processCpuMilliseconds() - cpuStart);
      longest.push_back(application.longestDispatchMilliseconds());
      // The view settles on the next turns of the event loop.
      spinUntil([] { return false; }, 50);
      hidden.push_back(lastRowHidden(window));
    }
    ::close(fd);
    window.tab().windowWillClose();
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  reportStall(state, longest);
  state.counters["cpu_per_append_ms"] = percentile(cpu, 0.5);
  state.counters["last_row_hidden_px"] = hidden.empty() ? 0 : *std::max_element(hidden.begin(), hidden.end());
}
BENCHMARK(BM_FollowModeAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
