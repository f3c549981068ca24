// The changes of a large warm document against its saved file after 10,000 edits scattered over
// it (typed words, deleted runs and replacements), read from the provenance of the pieces: the
// regions of the whole document (the minimap's query, on a snapshot), of one screen (the gutter's),
// every hunk with the saved bytes it replaced, and the cheap questions. None of them should depend
// on the size of the file, only on the number of pieces.
// QUARN_BENCH_BYTES sets the file's size (default 1 GiB); the file is generated once and reused.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "Edits/PieceTableSelfDiff.h"
#include "Model/PieceTableBuffer.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int kEdits = 10'000;

// The document once edited; every benchmark reads a snapshot of it, as background work would.
const PieceTableBuffer& editedBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    auto opened = openIndexed(warmPageCache(logFile(benchBytes())));
    std::mt19937_64 rng(17);
    for (int i = 0; i < kEdits; ++i) {
      const int64_t size = opened->byteCount();
      const int64_t at = int64_t(rng() % uint64_t(size));
      const int64_t length = std::min<int64_t>(1 + int64_t(rng() % 40), size - at);
      switch (i % 3) {
        case 0: opened->insert("edited ", at); break;
        case 1: opened->deleteRange({at, at + length}); break;
        default:
          opened->deleteRange({at, at + length});
          opened->insert("replacement", at);
          break;
      }
      opened->endCoalescing();
    }
    return opened;
  }();
  return *buffer;
}

std::shared_ptr<PieceTableBuffer> snapshot() {
  return std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{editedBuffer()});
}

void addCounters(benchmark::State& state, const PieceTableBuffer& buffer) {
  state.counters["document_bytes"] = double(buffer.byteCount());
  state.counters["pieces"] = double(buffer.pieceTree().pieceCount());
}

void BM_RegionsOfTheWholeDocument(benchmark::State& state) {
  auto buffer = snapshot();
  size_t regions = 0;
  for (auto _ : state) {
    regions = PieceTableSelfDiff(*buffer).regions({0, buffer->byteCount()}).size();
    benchmark::DoNotOptimize(regions);
  }
  addCounters(state, *buffer);
  state.counters["regions"] = double(regions);
}
BENCHMARK(BM_RegionsOfTheWholeDocument)->Unit(benchmark::kMillisecond);

// About a screen of text in the middle of the document.
void BM_RegionsOfOneScreen(benchmark::State& state) {
  auto buffer = snapshot();
  const int64_t middle = buffer->byteCount() / 2;
  size_t regions = 0;
  for (auto _ : state) {
    regions = PieceTableSelfDiff(*buffer).regions({middle, middle + 8192}).size();
    benchmark::DoNotOptimize(regions);
  }
  addCounters(state, *buffer);
  state.counters["regions"] = double(regions);
}
BENCHMARK(BM_RegionsOfOneScreen)->Unit(benchmark::kMicrosecond);

void BM_Hunks(benchmark::State& state) {
  auto buffer = snapshot();
  size_t hunks = 0;
  for (auto _ : state) {
    const PieceTableSelfDiff diff(*buffer);
    const std::vector<SelfDiff::Hunk> list = diff.hunks();
    for (const SelfDiff::Hunk& hunk : list) benchmark::DoNotOptimize(diff.savedBytes(hunk));
    hunks = list.size();
  }
  addCounters(state, *buffer);
  state.counters["hunks"] = double(hunks);
}
BENCHMARK(BM_Hunks)->Unit(benchmark::kMillisecond);

void BM_HasChangesAndChangeByteCount(benchmark::State& state) {
  auto buffer = snapshot();
  for (auto _ : state) {
    PieceTableSelfDiff diff(*buffer);
    benchmark::DoNotOptimize(diff.hasChanges());
    benchmark::DoNotOptimize(diff.changeByteCount());
  }
  addCounters(state, *buffer);
}
BENCHMARK(BM_HasChangesAndChangeByteCount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
