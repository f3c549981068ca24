// A document window of 1920 × 1080 drawn offscreen, scrolled to 1,000 random lines of a fully
// indexed log (2 GiB unless QUARN_BENCH_BYTES says otherwise), once with every panel shown (the
// navigator and the performance panel on the left, the inspector on the right, the SQL and shell
// panels below) and once, in the same run, with none. A frame is the scroll and the drawing of
// the whole window; its processor time on the main thread is measured. The target: p99 at most
// 16 ms and at most 1.1 times the panel-less p99.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QImage>
#include <random>
#include <vector>

#include "Model/PieceTableBuffer.h"
#include "platform/DefaultsStore.h"
#include "platform/Dispatch.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/App/DockController.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The smoke run on a small input draws fewer frames.
int positions(uint64_t bytes) { return bytes < (uint64_t(64) << 20) ? 100 : 1000; }

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Processor milliseconds of each frame: the window scrolled to the line, then drawn whole.
std::vector<double> scrollFrames(TabGroupWindow& group, MainWindowController& window, const std::vector<int64_t>& lines,
                                 QImage& image) {
  std::vector<double> cpu;
  cpu.reserve(lines.size());
  for (int64_t line : lines) {
    const double start = threadMilliseconds();
    window.editorView()->goToLine(line);
    QCoreApplication::processEvents();
    group.render(&image);
    cpu.push_back(threadMilliseconds() - start);
  }
  return cpu;
}

void BM_ScrollWithAndWithoutPanels(benchmark::State& state) {
  const uint64_t bytes = benchBytes(uint64_t(2) << 30);
  const std::filesystem::path path = warmPageCache(logFile(bytes));
  std::shared_ptr<DefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("The benchmark keeps no settings.");
  auto documents = std::make_shared<DocumentController>(MainWindowController::Services{}, defaults);
  MainWindowController* window = documents->adopt(new MainWindowController(MainWindowController::Services{}));
  TabGroupWindow& group = *TabGroupWindow::of(window);
  group.resize(kWidth, kHeight);
  group.show();
  if (!window->opening().loadFile(path)) {
    state.SkipWithError("the file did not open");
    return;
  }
  const PieceTableBuffer& buffer = *window->session.documentBuffer;
  while (!buffer.isFullyIndexed())
    MainQueue::runUntil([&] { return buffer.isFullyIndexed(); }, std::chrono::seconds(1));
  QCoreApplication::processEvents();
  window->tab().windowDidBecomeKey();

  std::mt19937_64 random(61);
  std::uniform_int_distribution<int64_t> anyLine(0, buffer.lineCount() - 1);
  std::vector<int64_t> lines(size_t(positions(bytes)));
  for (int64_t& line : lines) line = anyLine(random);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

  DockController& dock = documents->dock();
  dock.setDockSide(DockPanel::perf, DockSide::left);
  std::vector<double> bare, panels;
  for (auto _ : state) {
    for (DockPanel panel : kAllDockPanels) dock.hide(panel);
    scrollFrames(group, *window, {lines.begin(), lines.begin() + 20}, image);  // glyph caches
    bare = scrollFrames(group, *window, lines, image);
    for (DockPanel panel : kAllDockPanels) dock.show(panel);
    scrollFrames(group, *window, {lines.begin(), lines.begin() + 20}, image);
    panels = scrollFrames(group, *window, lines, image);
  }
  for (DockPanel panel : kAllDockPanels) dock.hide(panel);
  const double bareP99 = percentile(bare, 0.99);
  const double panelsP99 = percentile(panels, 0.99);
  state.counters["panels_cpu_p50_ms"] = percentile(panels, 0.5);
  state.counters["panels_cpu_p99_ms"] = panelsP99;
  state.counters["bare_cpu_p50_ms"] = percentile(bare, 0.5);
  state.counters["bare_cpu_p99_ms"] = bareP99;
  state.counters["p99_ratio"] = panelsP99 / std::max(bareP99, 1e-3);
  state.counters["frames"] = double(panels.size());
  state.counters["document_bytes"] = double(buffer.byteCount());
  window->tab().windowWillClose();
  documents->terminating = true;
}
BENCHMARK(BM_ScrollWithAndWithoutPanels)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "dock-settings"); }
