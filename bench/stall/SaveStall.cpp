// Saves of a large log (2 GiB unless QUARN_BENCH_BYTES says otherwise) open in a 1920 × 1080 window,
// one typed letter before each: the longest interface-thread block (longest_ms) from the save on
// until the saved file is indexed again, the replaced file's last descriptor closing included (its
// cached pages go with it), and save_ms, the save until the document is re-based. The log is a
// private copy, saved over and deleted.
#include <string>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "stall/AgreeingPrompter.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

void BM_SaveLargeFile(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path source = warmPageCache(logFile(benchBytes(uint64_t(2) << 30)));
  const std::filesystem::path file = benchFolder() / ("save-" + std::to_string(::getpid()) + ".log");
  runShell("cp --reflink=auto '" + source.string() + "' '" + file.string() + "'");

  std::vector<double> longest, saves;
  {
    MainWindowController window(MainWindowController::Services{});
    window.usePrompter(std::make_unique<AgreeingPrompter>());
    window.resize(1920, 1080);
    window.show();
    auto indexed = [&] { return window.session.documentBuffer && window.session.documentBuffer->isFullyIndexed(); };
    if (!window.opening().loadFile(file) || !spinUntil(indexed, 600'000)) {
      state.SkipWithError("the log did not open");
      return;
    }
    auto editable = [&] { return window.editorView()->editController() != nullptr; };
    for (auto _ : state) {
      if (!spinUntil(editable)) {
        state.SkipWithError("the document did not take edits");
        break;
      }
      window.editorView()->editController()->insertText("x", true, "Typing");
      application.resetLongest();
      std::optional<bool> saved;
      const auto start = std::chrono::steady_clock::now();
      window.saving().save([&](bool outcome) { saved = outcome; });
      if (!spinUntil([&] { return saved.has_value(); }, 600'000) || !*saved) {
        state.SkipWithError("the save did not finish");
        break;
      }
      saves.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!spinUntil(indexed, 600'000)) {
        state.SkipWithError("the saved file was not indexed in time");
        break;
      }
      // What the save let go is closed by now, wherever that happens.
      spinUntil([] { return false; }, 200);
      state.SetIterationTime(saves.back() / 1e3);
      longest.push_back(application.longestDispatchMilliseconds());
    }
    window.tab().windowWillClose();
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  reportStall(state, longest);
  state.counters["save_ms"] = percentile(saves, 0.5);
}
BENCHMARK(BM_SaveLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
