// 100,000 keys typed while a save's file is counted again (a remote-desktop client typing the
// clipboard, a key-repeat device), in lines of `line` keys (80 characters, or Returns only: no two
// go in together), held by the editor of a 1920 × 1080
// window over a log (QUARN_BENCH_BYTES / 64, 16 MiB by default) until the count lands: the longest
// interface-thread block while they are applied (longest_ms) and the time until the last one is
// in (the iteration time, apply_ms). The count is held after its first chunk until every key is
// typed; the log is a private copy, saved over and deleted.
#include <QKeyEvent>
#include <atomic>
#include <string>

#include "Model/LineIndexBuilders.h"
#include "Model/PieceTableBuffer.h"
#include "stall/AgreeingPrompter.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowSaving.h"
#include "ui/App/WindowTab.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int kKeys = 100'000;

void BM_HeldKeysApplied(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path source = warmPageCache(logFile(benchBytes() / 64));
  const std::filesystem::path file = benchFolder() / ("held-keys-" + std::to_string(::getpid()) + ".log");
  // The count of the file written waits after its first chunk while this is set.
  std::atomic<bool> holding{false};
  std::atomic<bool> held{false};
  LocalScanLineIndexBuilder::setHoldForTesting([&](const std::function<bool()>& cancelled) {
    held = holding.load();
    while (holding && !cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });

  const int line = int(state.range(0));
  std::vector<double> longest, applied;
  for (auto _ : state) {
    runShell("cp --reflink=auto '" + source.string() + "' '" + file.string() + "'");
    MainWindowController window(MainWindowController::Services{});
    window.usePrompter(std::make_unique<AgreeingPrompter>());
    window.resize(1920, 1080);
    window.show();
    if (!window.opening().loadFile(file)) {
      state.SkipWithError("the log did not open");
      break;
    }
    window.windowLenses().setViewMode(DocumentViewMode::text);
    EditorView& editor = *window.editorView();
    if (!spinUntil([&] { return editor.editController() != nullptr; }, 600'000)) {
      state.SkipWithError("the log was not indexed in time");
      break;
    }
    QKeyEvent first(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(&editor, &first);
    holding = true;
    held = false;
    if (!window.saving().saveAndWait() || !spinUntil([&] { return held.load(); })) {
      state.SkipWithError("the save did not count the file written again");
      break;
    }
    for (int i = 0; i < kKeys; ++i) {
      const bool end = i % line == line - 1;
      QKeyEvent key(QEvent::KeyPress, end ? Qt::Key_Return : Qt::Key_A, Qt::NoModifier,
                    end ? QString("\r") : QString(QChar('a' + i % 26)));
      QApplication::sendEvent(&editor, &key);
    }
    if (editor.input().count() != size_t(kKeys)) {
      state.SkipWithError("the keys were not held");
      break;
    }
    application.resetLongest();
    const auto start = std::chrono::steady_clock::now();
    holding = false;
    if (!spinUntil([&] { return editor.input().count() == 0 && window.session.documentBuffer->isFullyIndexed(); },
                   600'000)) {
      state.SkipWithError("the keys were not applied in time");
      break;
    }
    applied.push_back(milliseconds(std::chrono::steady_clock::now() - start));
    state.SetIterationTime(applied.back() / 1e3);
    longest.push_back(application.longestDispatchMilliseconds());
    window.saving().journal().discardChanges();
    window.tab().windowWillClose();
  }
  LocalScanLineIndexBuilder::setHoldForTesting(nullptr);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  reportStall(state, longest);
  state.counters["apply_ms"] = applied.empty() ? 0 : percentile(applied, 0.5);
}
BENCHMARK(BM_HeldKeysApplied)
    ->ArgName("line")
    ->Arg(80)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
