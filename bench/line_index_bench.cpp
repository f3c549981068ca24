// The background line index over a large warm file, on one, two and all threads, against `wc -l` on
// the same file in the same iterations, and the two ways of reading it (a memory mapping, or pread
// into one reused buffer). Two shapes: a log (about 100 bytes a line) and a file of nothing but line
// feeds, the most lines a file of its size can have, where the index's bytes a line decide whether
// the program fits in memory.
// QUARN_BENCH_BYTES sets the file size (default 1 GiB); the files are generated once and reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Model/LineIndex.h"
#include "Model/LineIndexBuilders.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Clock.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

const std::filesystem::path& benchFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

const std::filesystem::path& lineFeedFile() {
  static const std::filesystem::path path = warmPageCache(
      generatedFile("linefeeds-" + std::to_string(benchBytes()) + ".txt", benchBytes(),
                    [block = std::string(size_t(1) << 20, '\n')] { return std::string_view(block); }));
  return path;
}

enum Shape : int64_t { log, lineFeeds };

// Waits on the calling thread for the index's final report.
struct WaitingScheduler final : CallbackScheduler {
  std::mutex mutex;
  std::condition_variable cv;
  void schedule(std::function<void()> callback) override {
    callback();
    cv.notify_all();
  }
};

// What the process held before any index: the base of the peak figures.
int64_t residentAtStartKiB() {
  static const int64_t kib = statusKiB("VmRSS");
  return kib;
}

// The index of a file of the given shape on `threads` threads (0: as many as a document gets), with
// `wc -l` timed right after it in every iteration. Besides the time: the bytes a line of the index's
// store, and of the most the process has held (its peak resident set less what it held before any
// index, divided by the lines): run a case alone (--benchmark_filter) for its own peak, since blocks
// given up are kept for the next index and the peak is the process's.
void BM_LineIndex(benchmark::State& state) {
  residentAtStartKiB();
  const auto& file = state.range(1) == lineFeeds ? lineFeedFile() : benchFile();
  const int threads = state.range(0) > 0 ? int(state.range(0)) : defaultScanThreads();
  const std::string wc = "wc -l < '" + file.string() + "' > /dev/null";
  int64_t lines = 0;
  size_t memory = 0;
  PeerTimes times;
  for (auto _ : state) {
    const uint64_t start = monotonicNanos();
    auto provider = std::make_shared<LocalFileProvider>(file);
    auto scheduler = std::make_shared<WaitingScheduler>();
    bool done = false;
    auto builder = std::make_shared<LocalScanLineIndexBuilder>(provider, 4 << 20, 0, threads);
    auto index = LineIndex::make(provider, builder, scheduler, [&](const LineIndex::Progress& p) {
      std::lock_guard lock(scheduler->mutex);
      if (p.finished || p.failed) done = true;
    });
    index->start();
    {
      std::unique_lock lock(scheduler->mutex);
      scheduler->cv.wait(lock, [&] { return done; });
    }
    const double elapsed = double(monotonicNanos() - start) / 1e9;
    state.SetIterationTime(elapsed);
    times.ours += elapsed;
    lines = index->lineCount();
    memory = index->memoryBytes();
    const double peer = timeCommand(wc);
    if (peer < 0) {
      state.SkipWithError("wc failed");
      break;
    }
    times.peer += peer;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["threads"] = threads;
  state.counters["lines"] = double(lines);
  state.counters["index_bytes_per_line"] = lines ? double(memory) / double(lines) : 0;
  const double peakGrowth = double(statusKiB("VmHWM") - residentAtStartKiB()) * 1024;
  state.counters["peak_bytes_per_line"] = lines ? peakGrowth / double(lines) : 0;
  reportAgainstPeer(state, "wc", times);
}
BENCHMARK(BM_LineIndex)
    ->ArgNames({"threads", "feeds"})
    ->Args({1, log})
    ->Args({2, log})
    ->Args({0, log})
    ->Args({1, lineFeeds})
    ->Args({0, lineFeeds})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_WcL(benchmark::State& state) { bench::measureWcL(state, benchFile()); }
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t countNewlines(const uint8_t* p, size_t n) {
  size_t count = 0;
  const uint8_t* end = p + n;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', size_t(end - p));
    if (!hit) break;
    p = static_cast<const uint8_t*>(hit) + 1;
    ++count;
  }
  return count;
}

void BM_ScanPread(benchmark::State& state) {
  const size_t chunk = size_t(state.range(0));
  auto buffer = std::make_unique<uint8_t[]>(chunk);
  for (auto _ : state) {
    int fd = ::open(benchFile().c_str(), O_RDONLY | O_CLOEXEC);
    size_t lines = 0;
    off_t offset = 0;
    for (;;) {
      ssize_t n = ::pread(fd, buffer.get(), chunk, offset);
      if (n <= 0) break;
      lines += countNewlines(buffer.get(), size_t(n));
      offset += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}
BENCHMARK(BM_ScanPread)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanMmap(benchmark::State& state) {
  for (auto _ : state) {
    int fd = ::open(benchFile().c_str(), O_RDONLY | O_CLOEXEC);
    size_t size = size_t(benchBytes());
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    size_t lines = countNewlines(static_cast<const uint8_t*>(map), size);
    ::munmap(map, size);
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}
BENCHMARK(BM_ScanMmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a document: the provider plus the start of its index, which reads nothing up front.
void BM_OpenAndStartIndex(benchmark::State& state) {
  const auto& file = benchFile();
  for (auto _ : state) {
    auto provider = std::make_shared<LocalFileProvider>(file);
    auto index = LineIndex::make(provider, 4 << 20, std::make_shared<WaitingScheduler>(), nullptr);
    index->start();
    index->cancel();
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_OpenAndStartIndex)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
