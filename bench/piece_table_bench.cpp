// The document buffer over a large warm file: time from opening to readable bytes (nothing but
// the mark probe is read up front, so it should not depend on the size), typed single-byte
// insertions at random lines, and line text after many edits.
// QUARN_BENCH_BYTES sets every file's size (defaults: 2 GiB to open, 1 GiB to edit); the files are
// generated once and reused.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

const std::filesystem::path& openFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes(uint64_t(2) << 30)));
  return path;
}

// An indexed, unedited buffer over the editing file; snapshots of it are edited.
PieceTableBuffer& indexedBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(warmPageCache(logFile(benchBytes())));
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
