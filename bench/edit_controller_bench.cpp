// The edit controller on a large warm file: sorting and de-duplicating a large block of selected
// lines (read, collated through ICU sort keys, written back as one undo step, then undone),
// assembling the largest selection the clipboard accepts, and typing in the middle of the file.
// QUARN_BENCH_BYTES sets the file's size (default 1 GiB); the line transforms work on at most the
// first 64 MiB of it and the copy on at most the clipboard's limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "Clipboard/SelectionClipboard.h"
#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Storage/LocalFileProvider.h"
#include "platform/Dispatch.h"

using namespace quarn;

namespace {

constexpr int64_t kTransformBytes = int64_t(64) << 20;

uint64_t benchBytes() {
  const char* env = std::getenv("QUARN_BENCH_BYTES");
  return env ? std::strtoull(env, nullptr, 10) : (uint64_t(1) << 30);
}

// Written under a name of its own and renamed into place, so that benchmarks running at the same
// time never see a partial file.
std::filesystem::path benchFile(const std::string& name, const std::function<void(std::string&, uint64_t&)>& fill) {
  const uint64_t size = benchBytes();
  auto dir = std::filesystem::temp_directory_path() / "quarn-bench";
  std::filesystem::create_directories(dir);
  auto file = dir / (name + "-" + std::to_string(size));
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) != size) {
    auto partial = file;
    partial += "." + std::to_string(::getpid());
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::string block;
    uint64_t written = 0, n = 0;
    while (written < size) {
      block.clear();
      while (block.size() < (1 << 20)) fill(block, n);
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

std::shared_ptr<PieceTableBuffer> openIndexed(const std::filesystem::path& file) {
  auto buffer = std::make_shared<PieceTableBuffer>(std::make_shared<LocalFileProvider>(file), 4 << 20,
                                                   std::make_shared<MainQueueScheduler>());
  bool indexed = MainQueue::runUntil([&] { return buffer->isFullyIndexed() || buffer->index()->isFailed(); },
                                     std::chrono::minutes(5));
  if (!indexed || !buffer->isFullyIndexed()) {
    std::fprintf(stderr, "edit_controller_bench: the line index did not finish\n");
    std::abort();
  }
  MainQueue::drain();
  return buffer;
}

// Log-like lines of varying length, about 100 bytes on average, with repeated messages.
PieceTableBuffer& logBuffer() {
  static const std::shared_ptr<PieceTableBuffer> buffer =
      openIndexed(benchFile("controller-lines", [](std::string& b, uint64_t& n) {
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
