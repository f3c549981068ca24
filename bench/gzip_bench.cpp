// Inflating a gzip log (compressed with gzip -6) against `gzip -dc > /dev/null` on the same warm
// archive: the inflater alone into /dev/null, and the whole decompression into a private copy
// (atomic write, fsync included) as opening an archive does it.
// QUARN_BENCH_BYTES sets the plain size (default 1 GiB); the archive is generated once and reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Storage/GzipDecompressor.h"
#include "Storage/PrivateTemporaryFolder.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

// The shared log file compressed with gzip -6.
const std::filesystem::path& benchArchive() {
  static const std::filesystem::path path = [] {
    const uint64_t size = benchBytes();
    auto archive =
        generatedFile("gzip6-" + std::to_string(size) + ".log.gz", [&](const std::filesystem::path& partial) {
          runShell("gzip -6 -n -c '" + logFile(size).string() + "' > '" + partial.string() + "'");
        });
    return warmPageCache(archive);
  }();
  return path;
}

void BM_GzipDashDC(benchmark::State& state) {
  const std::string command = "gzip -dc '" + benchArchive().string() + "' > /dev/null";
  for (auto _ : state) runShell(command);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}

void BM_InflateToDevNull(benchmark::State& state) {
  const auto& archive = benchArchive();
  FileHandle devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  GzipDecompressor::Options options;
  options.freeSpaceMargin = 0;
  for (auto _ : state) GzipDecompressor::decompressBody(archive, devNull, options);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}

void BM_DecompressToPrivateCopy(benchmark::State& state) {
  const auto& archive = benchArchive();
  const auto copy = PrivateTemporaryFolder::path() / "gzip-bench-copy.log";
  for (auto _ : state) {
    GzipDecompressor::decompress(archive, copy);
    state.PauseTiming();
    std::filesystem::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}

}  // namespace

BENCHMARK(BM_GzipDashDC)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecompressToPrivateCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
