// The assistant's context of a document within the chat's 12,288-byte budget: the caret in the
// middle of a large warm log (no parse tree, so the 60 lines on screen) and a selection of the
// whole file, each timed against `head -c 12288` of the same file in the same iterations, and again
// on a 1 MiB log to show the cost does not grow with the file. "peak_heap_bytes" is the most heap
// the assembly held at once. QUARN_BENCH_BYTES sets the large file's size (default 1 GiB); the
// files are generated once and reused.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "Context/ContextAssembler.h"
#include "Context/DocumentContextAssembler.h"
#include "support/BenchBuffers.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"

namespace {

std::atomic<int64_t> heapHeld{0};
std::atomic<int64_t> heapPeak{0};

void* allocate(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  const int64_t held = heapHeld += int64_t(malloc_usable_size(block));
  int64_t peak = heapPeak.load();
  while (held > peak && !heapPeak.compare_exchange_weak(peak, held)) {
  }
  return block;
}

void release(void* block) {
  if (!block) return;
  heapHeld -= int64_t(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

// Every allocation of the program is counted, so the heap an assembly holds can be read.
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kSmallBytes = uint64_t(1) << 20;

struct Document {
  std::filesystem::path file;
  std::shared_ptr<PieceTableBuffer> buffer;
};

const Document& document(uint64_t size) {
  static std::map<uint64_t, Document> documents;
  Document& found = documents[size];
  if (!found.buffer) {
    found.file = warmPageCache(logFile(size));
    found.buffer = openIndexed(found.file);
  }
  return found;
}

uint64_t sizeOf(const benchmark::State& state) { return state.range(0) == 0 ? benchBytes() : kSmallBytes; }

DocumentContextRequest requestFor(const Document& document, bool selectAll) {
  DocumentContextRequest request;
  request.buffer = document.buffer;
  if (selectAll) request.selection = ByteRange{0, document.buffer->byteCount()};
  request.topLine = document.buffer->lineCount() / 2;
  request.activePath = document.file.string();
  request.language = "Log";
  request.openPaths = {document.file.string(), "/home/user/notes.txt"};
  request.documentLabel = document.file.string();
  request.budgetBytes = DocumentContextAssembler::kDefaultBudgetBytes;
  return request;
}

void measure(benchmark::State& state, bool selectAll) {
  const Document& doc = document(sizeOf(state));
  const DocumentContextRequest request = requestFor(doc, selectAll);
  const std::string head = "head -c 12288 '" + doc.file.string() + "' > /dev/null";
  double ours = 0, baseline = 0;
  std::vector<double> samples;
  int64_t bytes = 0, peak = 0;
  for (auto _ : state) {
    const int64_t before = heapHeld.load();
    heapPeak = before;
    const auto start = Clock::now();
    ChatContext context = DocumentContextAssembler().assemble(request);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    peak = std::max(peak, heapPeak.load() - before);
    bytes = ContextAssembler::totalBytes(context.chunks);
    benchmark::DoNotOptimize(context);
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1e6);
    ours += elapsed;
    const double headTime = timeCommand(head);
    if (headTime < 0) {
      state.SkipWithError("head failed");
      break;
    }
    baseline += headTime;
  }
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["file_MiB"] = double(doc.buffer->byteCount()) / double(1 << 20);
  state.counters["context_bytes"] = double(bytes);
  state.counters["peak_heap_bytes"] = double(peak);
  state.counters["ours_us"] = ours / n * 1e6;
  // Steadier than the mean on a busy machine, for comparing the two file sizes.
  state.counters["ours_p50_us"] = percentile(samples, 0.5);
  state.counters["head_us"] = baseline / n * 1e6;
  // The target: at most 1.
  state.counters["ratio_to_head"] = baseline > 0 ? ours / baseline : 0;
}

void BM_CaretInTheMiddle(benchmark::State& state) { measure(state, false); }
void BM_SelectionOfEverything(benchmark::State& state) { measure(state, true); }

}  // namespace

// Argument 0: the large file; 1: the 1 MiB file. A fixed count of iterations: each also starts
// `head`, and an assembly is so short that the usual minimum time would take tens of thousands.
BENCHMARK(BM_CaretInTheMiddle)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectionOfEverything)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
