// The edit controller on a large warm file: sorting and de-duplicating a large block of selected
// lines (read, collated through ICU sort keys, written back as one undo step, then undone),
// assembling the largest selection the clipboard accepts, and typing in the middle of the file.
// QUARN_BENCH_BYTES sets the file's size (default 1 GiB); the line transforms work on at most the
// first 64 MiB of it and the copy on at most the clipboard's limit.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Clipboard/SelectionClipboard.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"

using namespace quarn;

namespace {

constexpr int64_t kTransformBytes = int64_t(64) << 20;

// controller-lines-<size>: the generator's lines, about 1 MiB at a time, warm in the page cache.
std::filesystem::path controllerLines(const std::function<void(std::string&, uint64_t&)>& fill) {
  const uint64_t size = bench::benchBytes();
  auto block = std::make_shared<std::string>();
  auto n = std::make_shared<uint64_t>(0);
  bench::ChunkSource next = [block, n, fill]() -> std::string_view {
    block->clear();
    while (block->size() < (1 << 20)) fill(*block, *n);
    return *block;
  };
  return bench::warmPageCache(bench::generatedFile("controller-lines-" + std::to_string(size), size, next));
}

// Log-like lines of varying length, about 100 bytes on average, with repeated messages.
PieceTableBuffer& logBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer =
      bench::openIndexed(controllerLines([](std::string& b, uint64_t& n) {
        // About 60,000 different lines, so a large block holds many repeats.
        const uint64_t h = (n * 2654435761u) & 0xFFFFFFFFu;
        b += h % 5 == 0 ? "Worker " : "worker ";
        b += std::to_string(h % 300);
        b += h % 7 == 0 ? " WARN \xC3\xA9tat " : " INFO state ";
        b += "handled request id=" + std::to_string(h / 300 % 200);
        b.append(size_t(h % 40), '.');
        b += n % 11 == 0 ? "\r\n" : "\n";
        ++n;
      }));
  return *buffer;
}

std::shared_ptr<EditController> controllerOverSnapshot() {
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{logBuffer()});
  return EditController::create(snapshot, std::make_shared<StaticEditingPreferences>());
}

void runLineTransform(benchmark::State& state, LineTransformOutcome (EditController::*transform)()) {
  auto controller = controllerOverSnapshot();
  const int64_t block = std::min(controller->buffer->byteCount(), kTransformBytes);
  for (auto _ : state) {
    controller->select({0, block});
    if ((*controller.*transform)().status != LineTransformOutcome::Status::changed) {
      state.SkipWithError("the lines did not change");
      break;
    }
    controller->undo->undoManager->undo();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * block);
  state.counters["selected_bytes"] = double(block);
}

void BM_SortSelectedLines(benchmark::State& state) { runLineTransform(state, &EditController::sortSelectedLines); }
BENCHMARK(BM_SortSelectedLines)->Unit(benchmark::kMillisecond);

void BM_RemoveDuplicateLines(benchmark::State& state) {
  runLineTransform(state, &EditController::removeDuplicateLines);
}
BENCHMARK(BM_RemoveDuplicateLines)->Unit(benchmark::kMillisecond);

class DiscardingPasteboard final : public Pasteboard {
 public:
  void writePlainText(std::string text) override { benchmark::DoNotOptimize(text.data()); }
};

void BM_CopyTheLargestSelection(benchmark::State& state) {
  auto controller = controllerOverSnapshot();
  const int64_t size = std::min(controller->buffer->byteCount(), SelectionClipboard::kMaxCopyBytes);
  controller->select({0, size});
  DiscardingPasteboard pasteboard;
  for (auto _ : state) {
    if (!controller->copy(pasteboard)) state.SkipWithError("nothing was copied");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  state.counters["selected_bytes"] = double(size);
}
BENCHMARK(BM_CopyTheLargestSelection)->Unit(benchmark::kMillisecond);

// A thousand keystrokes in the middle of the file: one undo step, grown in place.
void BM_TypeAThousandCharacters(benchmark::State& state) {
  auto controller = controllerOverSnapshot();
  const int64_t middle = controller->buffer->byteCount() / 2;
  for (auto _ : state) {
    controller->select({middle, middle});
    for (int i = 0; i < 1000; ++i) controller->insertText("x", true, "Typing");
    controller->undo->undoManager->undo();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
  state.counters["document_bytes"] = double(controller->buffer->byteCount());
}
BENCHMARK(BM_TypeAThousandCharacters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
