// Quick open on a generated workspace of 50,000 files in 2,000 folders, warm: the walk against
// `find ROOT -type f | wc -l` in the same run, and ranking every path for a three-letter query,
// which happens on each keystroke and must fit in a frame.
// QUARN_BENCH_BYTES scales the tree (the default 1 GiB gives the full size); the tree is generated
// once and reused.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Project/QuickOpenIndex.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "support/BenchFiles.h"
#include "support/BenchWorkspace.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

WorkspaceListing plainListing() {
  WorkspaceListing listing;
  listing.lister = std::make_shared<FileSystemDirectoryLister>();
  return listing;
}

void BM_FindTypeF(benchmark::State& state) {
  const std::string command = "find '" + workspaceTree().string() + "' -type f | wc -l > /dev/null";
  runShell(command);
  for (auto _ : state) runShell(command);
}

void BM_Walk(benchmark::State& state) {
  const auto& root = workspaceTree();
  const WorkspaceListing listing = plainListing();
  size_t files = QuickOpenIndex::walk(root, listing).size();
  for (auto _ : state) {
    files = QuickOpenIndex::walk(root, listing).size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = double(files);
}

void BM_WalkWithIgnoreRules(benchmark::State& state) {
  const auto& root = workspaceTree();
  WorkspaceListing listing = plainListing();
  listing.visibility.ignore = std::make_shared<GitignoreRules>("*.log\n!source_4.log\nbuild/\n*.o\nnode_modules\n");
  size_t files = 0;
  for (auto _ : state) {
    files = QuickOpenIndex::walk(root, listing).size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = double(files);
}

// A panel shows the best few; ranking all matches is the worst case.
void BM_RankThreeLetters(benchmark::State& state) {
  const auto& root = workspaceTree();
  const auto files = QuickOpenIndex::walk(root, plainListing());
  const auto limit = state.range(0) > 0 ? size_t(state.range(0)) : files.size();
  size_t matched = 0;
  for (auto _ : state) {
    const auto ranked = QuickOpenIndex::rank(files, root, "cmh", limit);
    matched = ranked.size();
    benchmark::DoNotOptimize(matched);
  }
  state.counters["paths"] = double(files.size());
  state.counters["returned"] = double(matched);
}

}  // namespace

BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkWithIgnoreRules)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RankThreeLetters)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
