// The workspace panel's tree model over generated folders, warm: expanding every folder of the
// 50,000-file tree against `find ROOT | wc -l` in the same run (the target is at most twice its
// time), and listing the first level of a folder of 100,000 entries against `ls -f FOLDER | wc -l`
// (the target is at most its time). Both are local folders listed on the interface thread, so
// their time is time the interface waits.
// QUARN_BENCH_BYTES scales the folders (the default 1 GiB gives the full size); they are generated
// once and reused.
#include <benchmark/benchmark.h>

#include <string>

#include "Project/WorkspaceListing.h"
#include "support/BenchFiles.h"
#include "support/BenchWorkspace.h"
#include "support/DrawingBenchMain.h"
#include "ui/Dock/Panels/WorkspaceTreeModel.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// Lists every folder below the index, as expanding each in the panel would; the entries shown.
size_t expandAll(WorkspaceTreeModel& model, const QModelIndex& folder) {
  model.loadChildren(folder);
  const int rows = model.rowCount(folder);
  size_t shown = size_t(rows);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex child = model.index(row, 0, folder);
    if (model.hasChildren(child)) shown += expandAll(model, child);
  }
  return shown;
}

void runCommand(benchmark::State& state, const std::string& command) {
  runShell(command);
  for (auto _ : state) runShell(command);
}

void BM_FindAll(benchmark::State& state) {
  runCommand(state, "find '" + workspaceTree().string() + "' | wc -l > /dev/null");
}

// The tree shown before goes outside the timing: freeing it is the cost of a reload, not of a listing.
void forgetTree(benchmark::State& state, WorkspaceTreeModel& model) {
  state.PauseTiming();
  model.show({}, WorkspaceListing{}, false);
  state.ResumeTiming();
}

void BM_ExpandEveryFolder(benchmark::State& state) {
  const auto& root = workspaceTree();
  WorkspaceTreeModel model;
  size_t shown = 0;
  for (auto _ : state) {
    forgetTree(state, model);
    model.show(root, WorkspaceListing::local(root), false);
    shown = expandAll(model, {});
    benchmark::DoNotOptimize(shown);
  }
  state.counters["entries"] = double(shown);
}

void BM_LsF(benchmark::State& state) { runCommand(state, "ls -f '" + flatFolder().string() + "' | wc -l > /dev/null"); }

void BM_FirstLevelOfLargeFolder(benchmark::State& state) {
  const auto& folder = flatFolder();
  WorkspaceTreeModel model;
  int rows = 0;
  for (auto _ : state) {
    forgetTree(state, model);
    model.show(folder, WorkspaceListing::local(folder), false);
    rows = model.rowCount();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["entries"] = double(rows);
}

}  // namespace

BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExpandEveryFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstLevelOfLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "quarn-workspace-panel-bench"); }
