// Replace All over a table with many matches (QUARN_BENCH_BYTES / 64 of CSV, 16 MiB and about
// 1.5 million commas by default), through the find bar of a 1920 × 1080 window: the longest
// interface-thread block from the click to "Replaced N" (longest_ms), the time to it (the
// iteration time), the memory the replacement added (rss_growth_mb, peak after the replacement
// less the resident set before it, and bytes_per_match), and the undo of the whole step (undo_ms,
// also counted in longest_ms).
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <fstream>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/FindBarController.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * int64_t(::sysconf(_SC_PAGESIZE));
}

void BM_ReplaceAllManyMatches(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path file = warmPageCache(tableFile(benchBytes() / 64));
  std::vector<double> longest;
  double matches = 0, growth = 0, undo = 0;
  for (auto _ : state) {
    MainWindowController window(MainWindowController::Services{});
    window.resize(1920, 1080);
    window.show();
    if (!window.opening().loadFile(file)) {
      state.SkipWithError("the table did not open");
      return;
    }
    window.windowLenses().setViewMode(DocumentViewMode::text);
    if (!spinUntil([&] { return window.editorView()->editController() != nullptr; })) {
      state.SkipWithError("the table was not indexed in time");
      return;
    }
    FindBarController& bar = *window.layout().findBar();
    bar.open(true);
    bar.searchField()->setText(",");
    if (!spinUntil([&] { return bar.model().session().scanComplete(); })) {
      state.SkipWithError("the search did not complete");
      return;
    }
    matches = double(bar.model().session().totalCount());
    bar.replaceField()->setText(";");
    spinUntil([] { return false; }, 100);

    const int64_t before = residentBytes();
    application.resetLongest();
    const auto start = std::chrono::steady_clock::now();
    bar.replaceAllMatches();
    if (!spinUntil([&] { return bar.countLabel()->text().startsWith("Replaced"); }, 600'000)) {
      state.SkipWithError("the replacement did not finish");
      return;
    }
    state.SetIterationTime(milliseconds(std::chrono::steady_clock::now() - start) / 1e3);
    growth = double(peakRSSBytes() - before);
    undo = measure([&] { window.editorView()->undo(); });
    longest.push_back(std::max(application.longestDispatchMilliseconds(), undo));
    if (window.editorView()->editController()->undo->undoManager->canUndo()) {
      state.SkipWithError("the replacement did not undo in one step");
    }
    window.tab().windowWillClose();
  }
  reportStall(state, longest);
  state.counters["matches"] = matches;
  state.counters["rss_growth_mb"] = growth / (1024.0 * 1024.0);
  state.counters["bytes_per_match"] = matches > 0 ? growth / matches : 0;
  state.counters["undo_ms"] = undo;
}
BENCHMARK(BM_ReplaceAllManyMatches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
