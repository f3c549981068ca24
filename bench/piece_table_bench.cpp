// The document buffer over a large warm file: time from opening to readable bytes (nothing but
// the mark probe is read up front, so it should not depend on the size), typed single-byte
// insertions at random lines, and line text after many edits.
// QUARN_BENCH_BYTES sets every file's size (defaults: 2 GiB to open, 1 GiB to edit); the files are
// generated once and reused.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"

using namespace quarn;

namespace {

uint64_t benchBytes(uint64_t fallback) {
  const char* env = std::getenv("QUARN_BENCH_BYTES");
  return env ? std::strtoull(env, nullptr, 10) : fallback;
}

// Log-like lines of varying length, about 100 bytes on average. Written under a name of its own
// and renamed into place, so that benchmarks running at the same time never see a partial file.
std::filesystem::path benchFile(uint64_t size) {
  auto dir = std::filesystem::temp_directory_path() / "quarn-bench";
  std::filesystem::create_directories(dir);
  auto file = dir / ("piece-table-" + std::to_string(size) + ".log");
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) != size) {
    auto partial = dir / ("piece-table-" + std::to_string(size) + ".log." + std::to_string(::getpid()));
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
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
      size_t take = size_t(std::min<uint64_t>(block.size(), size - written));
      out.write(block.data(), std::streamsize(take));
      written += take;
    }
    out.close();
    std::filesystem::rename(partial, file);
  }
  std::string warm = "cat '" + file.string() + "' > /dev/null";
  if (std::system(warm.c_str()) != 0) std::abort();
  return file;
}

const std::filesystem::path& openFile() {
  static const std::filesystem::path path = benchFile(benchBytes(uint64_t(2) << 30));
  return path;
}

// An indexed, unedited buffer over the editing file; snapshots of it are edited.
PieceTableBuffer& indexedBuffer() {
  static const std::unique_ptr<PieceTableBuffer> buffer = [] {
    auto opened = std::make_unique<PieceTableBuffer>(
        std::make_shared<LocalFileProvider>(benchFile(benchBytes(uint64_t(1) << 30))), 4 << 20,
        std::make_shared<MainQueueScheduler>());
    bool indexed = MainQueue::runUntil([&] { return opened->isFullyIndexed() || opened->index()->isFailed(); },
                                       std::chrono::minutes(5));
    if (!indexed || !opened->isFullyIndexed()) {
      std::fprintf(stderr, "piece_table_bench: the line index did not finish\n");
      std::abort();
    }
    MainQueue::drain();
    return opened;
  }();
  return *buffer;
}

void BM_OpenToReadable(benchmark::State& state) {
  const auto& file = openFile();
  auto scheduler = std::make_shared<MainQueueScheduler>();
  for (auto _ : state) {
    auto buffer = std::make_unique<PieceTableBuffer>(std::make_shared<LocalFileProvider>(file), 4 << 20, scheduler);
    Bytes head = buffer->bytes({0, 4096});
    benchmark::DoNotOptimize(head.data());
    state.PauseTiming();
    buffer->index()->cancel();
    buffer.reset();
    MainQueue::drain();
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = double(std::filesystem::file_size(file));
}
BENCHMARK(BM_OpenToReadable)->Unit(benchmark::kMicrosecond);

// Each iteration types into a fresh snapshot of the indexed document, one byte at the start of
// a random line each time, so every insertion splits a piece.
void BM_TypedInsertsAtRandomLines(benchmark::State& state) {
  const int64_t edits = state.range(0);
  PieceTableBuffer& base = indexedBuffer();
  int64_t pieces = 0, height = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = std::make_unique<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{base});
    std::mt19937_64 rng(42);
    state.ResumeTiming();
    for (int64_t i = 0; i < edits; ++i) {
      int64_t line = int64_t(rng() % uint64_t(buffer->lineCount()));
      buffer->insert("x", buffer->byteOffset(line));
    }
    state.PauseTiming();
    PieceTree tree = buffer->pieceTree();
    pieces = tree.pieceCount();
    height = tree.height();
    buffer.reset();
    state.ResumeTiming();
  }
  state.counters["edits"] = double(edits);
  state.counters["pieces"] = double(pieces);
  state.counters["tree_height"] = double(height);
  state.counters["per_edit"] =
      benchmark::Counter(double(edits), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypedInsertsAtRandomLines)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LineTextAfterEdits(benchmark::State& state) {
  PieceTableBuffer& base = indexedBuffer();
  PieceTableBuffer buffer(PieceTableBuffer::SnapshotOf{base});
  std::mt19937_64 rng(7);
  for (int i = 0; i < 10000; ++i) {
    int64_t line = int64_t(rng() % uint64_t(buffer.lineCount()));
    int64_t at = buffer.byteOffset(line) + int64_t(rng() % 20);
    if (i % 4 == 3) {
      buffer.deleteRange({at, at + 5});
    } else {
      buffer.endCoalescing();
      buffer.insert(i % 2 ? "edit" : "new\nline", at);
    }
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t line = int64_t(rng() % uint64_t(buffer.lineCount()));
    std::string text = buffer.lineText(line);
    bytes += int64_t(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(bytes);
  state.counters["pieces"] = double(buffer.pieceTree().pieceCount());
}
BENCHMARK(BM_LineTextAfterEdits)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
