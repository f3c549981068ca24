// Quick open on a generated workspace of 50,000 files in 2,000 folders, warm: the walk against
// `find ROOT -type f | wc -l` in the same run, and ranking every path for a three-letter query,
// which happens on each keystroke and must fit in a frame.
// QUARN_BENCH_BYTES scales the tree (the default 1 GiB gives the full size); the tree is generated
// once and reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Project/QuickOpenIndex.h"
#include "Storage/FileSystemDirectoryLister.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr uint64_t kFullFolders = 2000;
constexpr uint64_t kFilesPerFolder = 25;
constexpr uint64_t kTopFolders = 40;

uint64_t folderCount() {
  const uint64_t scaled = kFullFolders * benchBytes() / (uint64_t(1) << 30);
  return std::clamp<uint64_t>(scaled, 2 * kTopFolders, kFullFolders);
}

void touch(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Top folders "moduleNN", each holding "componentNN" folders, 25 files of mixed kinds in each.
const std::filesystem::path& benchTree() {
  static const std::filesystem::path path = [] {
    const uint64_t folders = folderCount();
    return generatedFile("workspace-" + std::to_string(folders), [&](const std::filesystem::path& partial) {
      static const char* const kKinds[] = {".cpp", ".h", ".md", ".json", ".log"};
      for (uint64_t folder = 0; folder < folders; ++folder) {
        const uint64_t top = folder % kTopFolders;
        std::filesystem::path dir = partial / ("module" + std::to_string(top));
        if (folder >= kTopFolders) dir /= "component" + std::to_string(folder / kTopFolders);
        std::filesystem::create_directories(dir);
        for (uint64_t file = 0; file < kFilesPerFolder; ++file) {
          touch(dir / ("source_" + std::to_string(file) + kKinds[file % 5]));
        }
      }
    });
  }();
  return path;
}

WorkspaceListing plainListing() {
  WorkspaceListing listing;
  listing.lister = std::make_shared<FileSystemDirectoryLister>();
  return listing;
}

void BM_FindTypeF(benchmark::State& state) {
  const std::string command = "find '" + benchTree().string() + "' -type f | wc -l > /dev/null";
  runShell(command);
  for (auto _ : state) runShell(command);
}

void BM_Walk(benchmark::State& state) {
  const auto& root = benchTree();
  const WorkspaceListing listing = plainListing();
  size_t files = QuickOpenIndex::walk(root, listing).size();
  for (auto _ : state) {
    files = QuickOpenIndex::walk(root, listing).size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = double(files);
}

void BM_WalkWithIgnoreRules(benchmark::State& state) {
  const auto& root = benchTree();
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
  const auto& root = benchTree();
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
