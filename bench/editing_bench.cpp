// The editing core on a large warm file: the word at an offset inside one gigantic word and a
// search that finds nothing (both bounded by their windows, so they should not depend on the
// size), deleting the whole document and undoing it (by provenance: no byte is read, so neither
// time nor memory should grow with the size), and one keystroke at ten thousand carets.
// QUARN_BENCH_BYTES sets the files' size (default 1 GiB); the files are generated once and reused.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "Editing/BatchEditApplier.h"
#include "Editing/BufferTextScanner.h"
#include "Editing/MultiCaretEditPlanner.h"
#include "Editing/SelectionSet.h"
#include "Editing/UndoCoordinator.h"
#include "Model/PieceTableBuffer.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

PieceTableBuffer& logBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(warmPageCache(logFile(benchBytes())));
  return *buffer;
}

// One line of letters: the worst case for a word question.
PieceTableBuffer& letterBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer = [] {
    const uint64_t size = benchBytes();
    const std::string letters(1 << 20, 'q');
    auto file =
        generatedFile("editing-letters-" + std::to_string(size), size, [&] { return std::string_view(letters); });
    return openIndexed(warmPageCache(file));
  }();
  return *buffer;
}

std::shared_ptr<PieceTableBuffer> snapshotOf(PieceTableBuffer& buffer) {
  return std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{buffer});
}

int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * int64_t(::sysconf(_SC_PAGESIZE));
}

void BM_WordRangeInsideOneHugeWord(benchmark::State& state) {
  auto buffer = snapshotOf(letterBuffer());
  BufferTextScanner scanner(buffer);
  const int64_t middle = buffer->byteCount() / 2;
  int64_t length = 0;
  for (auto _ : state) {
    auto range = scanner.wordRange(middle);
    length = range ? range->count() : 0;
    benchmark::DoNotOptimize(length);
  }
  state.counters["document_bytes"] = double(buffer->byteCount());
  state.counters["word_bytes"] = double(length);
}
BENCHMARK(BM_WordRangeInsideOneHugeWord)->Unit(benchmark::kMillisecond);

void BM_FindForwardThatFindsNothing(benchmark::State& state) {
  auto buffer = snapshotOf(logBuffer());
  BufferTextScanner scanner(buffer);
  const Bytes needle{'n', 'o', 't', ' ', 'h', 'e', 'r', 'e', '!'};
  for (auto _ : state) benchmark::DoNotOptimize(scanner.findForward(needle, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * std::min(scanner.limits.searchWindow, buffer->byteCount()));
  state.counters["document_bytes"] = double(buffer->byteCount());
}
BENCHMARK(BM_FindForwardThatFindsNothing)->Unit(benchmark::kMillisecond);

// Select all, delete, undo, redo, undo: the way the edit controller records a deletion.
void BM_DeleteEverythingUndoRedo(benchmark::State& state) {
  auto buffer = snapshotOf(logBuffer());
  UndoCoordinator undo(buffer);
  const int64_t size = buffer->byteCount();
  const int64_t residentBefore = residentBytes();
  for (auto _ : state) {
    ByteContent removed = undo.capture({0, size});
    buffer->deleteRange({0, size});
    undo.recordDeleteSelection(EditRecord{{0, size}, removed, Selection{0, size}, Selection::caret(0), "Delete"});
    undo.undoManager->undo();
    undo.undoManager->redo();
    undo.undoManager->undo();
    if (buffer->byteCount() != size) state.SkipWithError("the document did not come back");
  }
  state.counters["document_bytes"] = double(size);
  state.counters["resident_growth_bytes"] = double(residentBytes() - residentBefore);
}
BENCHMARK(BM_DeleteEverythingUndoRedo)->Unit(benchmark::kMicrosecond);

// One typed byte at 10,000 carets spread over the document, applied as one batch, then undone.
void BM_KeystrokeAtTenThousandCarets(benchmark::State& state) {
  auto buffer = snapshotOf(logBuffer());
  auto undo = std::make_shared<UndoCoordinator>(buffer);
  BatchEditApplier batch(buffer, undo);
  MultiCaretEditPlanner planner{BufferTextScanner(buffer)};
  std::mt19937_64 rng(3);
  std::vector<Selection> carets;
  for (int i = 0; i < 10000; ++i) carets.push_back(Selection::caret(int64_t(rng() % uint64_t(buffer->byteCount()))));
  SelectionSet set;
  set.replaceAll(carets);
  const std::vector<Selection> all = set.all();
  const Bytes x{'x'};
  for (auto _ : state) {
    auto plan = planner.insert(x, all);
    undo->undoManager->beginUndoGrouping();
    batch.applyBatch(batch.ops(plan.edits), plan.selections.front(), set.primary, "Typing");
    undo->undoManager->setActionName("Typing");
    undo->undoManager->endUndoGrouping();
    undo->undoManager->undo();
  }
  state.counters["carets"] = double(all.size());
}
BENCHMARK(BM_KeystrokeAtTenThousandCarets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
