// Inflating a gzip log (compressed with gzip -6) against `gzip -dc > /dev/null` on the same warm
// archive: the inflater alone into /dev/null, and the whole decompression into a private copy
// (atomic write, fsync included) as opening an archive does it.
// QUARN_BENCH_BYTES sets the plain size (default 1 GiB); the archive is generated once and reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Storage/GzipDecompressor.h"
#include "Storage/PrivateTemporaryFolder.h"

using namespace quarn;

namespace {

uint64_t benchBytes() {
  const char* env = std::getenv("QUARN_BENCH_BYTES");
  return env ? std::strtoull(env, nullptr, 10) : (uint64_t(1) << 30);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

// Log-like lines of varying length, about 100 bytes on average, compressed with gzip -6.
const std::filesystem::path& benchArchive() {
  static const std::filesystem::path path = [] {
    const uint64_t size = benchBytes();
    auto dir = std::filesystem::temp_directory_path() / "quarn-bench";
    std::filesystem::create_directories(dir);
    auto archive = dir / ("gzip6-" + std::to_string(size) + ".log.gz");
    auto plain = dir / ("gzip6-" + std::to_string(size) + ".log");
    auto marker = dir / ("gzip6-" + std::to_string(size) + ".done");
    if (!std::filesystem::exists(marker)) {
      std::ofstream out(plain, std::ios::binary | std::ios::trunc);
      std::string block;
      uint64_t written = 0, n = 0;
      while (written < size) {
        block.clear();
        while (block.size() < (1 << 20)) {
          block += "2026-12-14T05:34:34.";
          block += std::to_string(100000 + n % 900000);
          block += n % 7 == 0 ? " WARN " : " INFO ";
          block += "worker-" + std::to_string(n % 64) + " handled request id=" + std::to_string(n * 2654435761u);
          block.append(size_t(n % 40), '.');
          block += '\n';
          ++n;
        }
        const size_t take = size_t(std::min<uint64_t>(block.size(), size - written));
        out.write(block.data(), std::streamsize(take));
        written += take;
      }
      out.close();
      run("gzip -6 -n -c '" + plain.string() + "' > '" + archive.string() + "'");
      std::filesystem::remove(plain);
      std::ofstream(marker) << "ok\n";
    }
    run("cat '" + archive.string() + "' > /dev/null");  // warm the page cache
    return archive;
  }();
  return path;
}

void BM_GzipDashDC(benchmark::State& state) {
  const std::string command = "gzip -dc '" + benchArchive().string() + "' > /dev/null";
  for (auto _ : state) run(command);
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
