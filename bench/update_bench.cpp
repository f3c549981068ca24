// Verifying a downloaded update against its feed: the size, then the SHA-256 of the whole package
// from reads of 1 MiB, timed against `sha256sum` of the same warm file in the same run. The peak
// resident memory must not grow with the package.
// QUARN_BENCH_BYTES sets the package's size (default 1 GiB); the shared log file stands in for it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "Update/UpdateArtifactVerifier.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

double peakRSSMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024;
}

void BM_VerifyPackage(benchmark::State& state) {
  const std::filesystem::path package = warmPageCache(logFile(benchBytes()));
  const std::string sha256sum = "sha256sum '" + package.string() + "'";
  std::string listed = commandOutput(sha256sum);
  if (listed.size() < 64) {
    state.SkipWithError("sha256sum failed");
    return;
  }
  const UpdateFeed feed{"2.0", "https://updates.example.invalid/Quarn-2.0.tar.gz", {}, listed.substr(0, 64),
                        int64_t(benchBytes())};
  const double residentBefore = peakRSSMiB();
  double ours = 0, tool = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    UpdateArtifactVerifier::verify(package, feed);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    ours += elapsed;
    const double toolTime = timeCommand(sha256sum + " > /dev/null");
    if (toolTime < 0) {
      state.SkipWithError("sha256sum failed");
      break;
    }
    tool += toolTime;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["sha256sum_ms"] = tool / n * 1e3;
  state.counters["vs_sha256sum"] = tool > 0 ? ours / tool : 0;
  state.counters["resident_growth_MiB"] = peakRSSMiB() - residentBefore;
}
BENCHMARK(BM_VerifyPackage)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
