// Inflating a gzip log (compressed with gzip -6) on each inflater the system has, against gzip on
// the same warm archive in the same iterations: the inflater alone into /dev/null against
// `gzip -dc > /dev/null`, and the whole decompression into a private copy (atomic write, fsync
// included) as opening an archive does it against `gzip -dc > file && sync file`.
// QUARN_BENCH_BYTES sets the plain size (default 1 GiB); the archive is generated once and reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Storage/GzipDecompressor.h"
#include "Storage/PrivateTemporaryFolder.h"
#include "platform/Clock.h"
#include "support/BenchCommands.h"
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

using GzipDecompressor::Engine;

// Argument 0 of the inflating benchmarks: 0 lets the decompressor choose, 1 is zlib, 2 is ISA-L.
Engine engineOf(const benchmark::State& state) { return Engine(state.range(0)); }

bool skippedWithoutEngine(benchmark::State& state) {
  if (engineOf(state) != Engine::isal || GzipDecompressor::isalAvailable()) return false;
  state.SkipWithError("ISA-L is not installed");
  return true;
}

double secondsSince(uint64_t startNanos) { return double(monotonicNanos() - startNanos) / 1e9; }

// Adds the peer's time; false (the benchmark skipped) when the peer failed.
bool addPeerTime(benchmark::State& state, const std::string& command, PeerTimes& times) {
  const double peer = timeCommand(command);
  if (peer < 0) {
    state.SkipWithError("gzip failed");
    return false;
  }
  times.peer += peer;
  return true;
}

void BM_GzipDashDC(benchmark::State& state) {
  const std::string command = "gzip -dc '" + benchArchive().string() + "' > /dev/null";
  for (auto _ : state) runShell(command);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}

void BM_InflateToDevNull(benchmark::State& state) {
  if (skippedWithoutEngine(state)) return;
  const auto& archive = benchArchive();
  const std::string peer = "gzip -dc '" + archive.string() + "' > /dev/null";
  FileHandle devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  GzipDecompressor::Options options;
  options.engine = engineOf(state);
  options.freeSpaceMargin = 0;
  PeerTimes times;
  for (auto _ : state) {
    const uint64_t start = monotonicNanos();
    GzipDecompressor::decompressBody(archive, devNull, options);
    const double ours = secondsSince(start);
    state.SetIterationTime(ours);
    times.ours += ours;
    if (!addPeerTime(state, peer, times)) return;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  reportAgainstPeer(state, "gzip", times);
}

void BM_DecompressToPrivateCopy(benchmark::State& state) {
  if (skippedWithoutEngine(state)) return;
  const auto& archive = benchArchive();
  // Names of this process's own: other programs of the same user share the private folder.
  const std::string suffix = std::to_string(::getpid()) + ".log";
  const auto copy = PrivateTemporaryFolder::path() / ("gzip-bench-copy-" + suffix);
  const auto peerCopy = benchFolder() / ("gzip-bench-peer-" + suffix);
  // sync with the file's name flushes that file alone, as the private copy's fsync does, and not
  // whatever else the machine has waiting.
  const std::string peer =
      "gzip -dc '" + archive.string() + "' > '" + peerCopy.string() + "' && sync '" + peerCopy.string() + "'";
  GzipDecompressor::Options options;
  options.engine = engineOf(state);
  PeerTimes times;
  for (auto _ : state) {
    const uint64_t start = monotonicNanos();
    GzipDecompressor::decompress(archive, copy, options);
    const double ours = secondsSince(start);
    state.SetIterationTime(ours);
    times.ours += ours;
    std::filesystem::remove(copy);
    const bool peerRan = addPeerTime(state, peer, times);
    std::filesystem::remove(peerCopy);
    if (!peerRan) return;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  reportAgainstPeer(state, "gzip", times);
}

}  // namespace

BENCHMARK(BM_GzipDashDC)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateToDevNull)->ArgName("engine")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DecompressToPrivateCopy)->ArgName("engine")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
