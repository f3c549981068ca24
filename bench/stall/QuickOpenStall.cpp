// Quick open over a workspace whose ignore file is huge (113 MB of generated rules, or
// QUARN_BENCH_BYTES when smaller): from the request until "Go to file…" is on screen, the longest
// the interface thread was away from its event loop, and the peak resident set.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <string>

#include "Project/WorkspaceListing.h"
#include "stall/StallProbe.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/Commands/PickerPanel.h"
#include "ui/Commands/WindowCommandPresenter.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// The byte count is part of the folder's name, so runs of different sizes get separate workspaces.
std::filesystem::path workspace() {
  const uint64_t bytes = std::min<uint64_t>(benchBytes(113'000'000), 113'000'000);
  return generatedFile("quick-open-" + std::to_string(bytes), [&](const std::filesystem::path& folder) {
    for (int k = 0; k < 200; ++k) {
      // Spreads the 200 empty sources over 20 folders, ten in each: source3, source23 and source43
      // all land in module3.
      const std::filesystem::path sub = folder / ("module" + std::to_string(k % 20));
      std::filesystem::create_directories(sub);
      FILE* file = std::fopen((sub / ("source" + std::to_string(k) + ".cpp")).c_str(), "wb");
      std::fclose(file);
    }
    FILE* rules = std::fopen((folder / ".gitignore").c_str(), "wb");
    std::string chunk;
    // The counter n runs on across chunks, so rule numbers do not repeat; written grows by the
    // chunk's size after the trim below.
    for (uint64_t written = 0, n = 0; written < bytes; written += chunk.size()) {
      chunk.clear();
      while (chunk.size() < (1 << 20)) {
        const std::string k = std::to_string(n++);
        chunk += "/generated/" + k + "/output-" + k + ".o\n*.tmp" + k + "\n";
      }
      // Cuts the last chunk so the file holds exactly the requested bytes, even if that splits a
      // rule. At 113,000,000 bytes, the 108th chunk shrinks to about 0.8 MB.
      chunk.resize(size_t(std::min<uint64_t>(chunk.size(), bytes - written)));
      std::fwrite(chunk.data(), 1, chunk.size(), rules);
    }
    std::fclose(rules);
  });
}

void BM_QuickOpenHugeIgnoreFileStall(benchmark::State& state) {
  const std::filesystem::path root = workspace();
  MainQueueQtBridge::install();
  double longest = 0;
  size_t rows = 0;
  for (auto _ : state) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    WindowCommandPresenter presenter;
    // Handles the new window's pending events before the reset, so showing it does not count
    // towards the longest stay.
    QApplication::processEvents();
    StallApplication::current().resetLongest();
    // This call is made straight from the benchmark, not from an event, so it is timed here and
    // merged with the longest dispatch below.
    const double direct = measure([&] {
      presenter.presentQuickOpen(
          &window, root, [root] { return WorkspaceListing::local(root); }, [](const std::filesystem::path&) {});
    });
    spinUntil([&] { return presenter.picker.panel() && presenter.picker.panel()->isVisible(); });
    longest = std::max(direct, StallApplication::current().longestDispatchMilliseconds());
    rows = presenter.picker.rows().size();
  }
  state.counters["longest_ms"] = longest;
  state.counters["peak_rss_mb"] = double(peakRSSBytes()) / double(1 << 20);
  state.counters["rows"] = double(rows);
}

}  // namespace

// With a single iteration, the plain assignments to longest and rows lose no earlier result.
BENCHMARK(BM_QuickOpenHugeIgnoreFileStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
