// Reading a streamed AI reply: a recorded server-sent-event stream in the Anthropic form (text
// pieces with characters beyond ASCII and some escapes, a tool call with its argument fragments
// every few hundred pieces, pings) read from a warm file in 64 KiB chunks, cut into lines and parsed into
// events exactly as a request's transfer does, timed against `wc -l` of the same file in the same
// iterations. "peak_heap_bytes" is the most heap the reading held at once, which must not grow
// with the stream. QUARN_BENCH_BYTES sets the stream's size (default 256 MiB); the file is
// generated once and reused.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "AI/AnthropicProvider.h"
#include "AI/ReplyLineReader.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"

namespace {

// Allocations are counted only in the pass that measures the heap, so the timed passes pay nothing
// for it. One thread allocates.
bool counting = false;
int64_t heapHeld = 0;
int64_t heapPeak = 0;

void* allocate(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  if (counting) {
    heapHeld += int64_t(malloc_usable_size(block));
    heapPeak = std::max(heapPeak, heapHeld);
  }
  return block;
}

void release(void* block) {
  if (!block) return;
  if (counting) heapHeld -= int64_t(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

// Every allocation of the program is counted, so the heap the reading holds can be read.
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
constexpr size_t kChunkBytes = 64 * 1024;

// As the service sends them: characters beyond ASCII as they are, quotes and line feeds escaped.
const char* const kWords[] = {"the", "stream", "reply", "line", "caf\xC3\xA9", "na\xC3\xAFve", "\\\"quoted\\\"",
                              "emoji \xF0\x9F\x98\x80", "of", "a", "large", "log", "file,"};

// The stream, about 1 MiB at a time: piece n of the reply and, now and then, a tool call or a ping.
ChunkSource recordedStream() {
  auto state = std::make_shared<std::pair<uint64_t, std::string>>(0, std::string());
  return [state]() -> std::string_view {
    auto& [n, out] = *state;
    out.clear();
    while (out.size() < (1u << 20)) {
      std::string text;
      for (uint64_t w = 0, words = 1 + n % 6; w < words; ++w) {
        if (w) text += ' ';
        text += kWords[(n * 7 + w * 3) % std::size(kWords)];
      }
      if (n % 50 == 0) text += "\\n\\n";
      out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
             "\"text_delta\",\"text\":\"" +
             text + "\"}}\n\n";
      if (n % 400 == 399) {
        out += "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":"
               "{\"type\":\"tool_use\",\"id\":\"toolu_" +
               std::to_string(n) + "\",\"name\":\"search\",\"input\":{}}}\n\n";
        for (const std::string& fragment :
             {std::string("{\\\"query\\\": "), std::string("\\\"needle "), std::to_string(n), std::string("\\\"}")}) {
          out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":"
                 "\"input_json_delta\",\"partial_json\":\"" +
                 fragment + "\"}}\n\n";
        }
        out += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":1}\n\n";
      }
      if (n % 1000 == 0) out += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
      ++n;
    }
    return out;
  };
}

const std::filesystem::path& streamFile() {
  static const std::filesystem::path path =
      warmPageCache(generatedFile("reply-" + std::to_string(benchBytes(256ull << 20)) + ".sse",
                                  benchBytes(256ull << 20), recordedStream()));
  return path;
}

struct Reading {
  int64_t texts = 0;
  int64_t toolCalls = 0;
  int64_t held = 0;
};

// The file through the reader a transfer uses, chunk by chunk.
Reading readStream(const std::filesystem::path& file) {
  Reading reading;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  auto parser = std::make_shared<AnthropicStreamParser>();
  ReplyLineReader reader([parser](std::string_view line, std::vector<AIEvent>& out) { parser->parse(line, out); });
  std::vector<char> chunk(kChunkBytes);
  std::vector<AIEvent> events;
  const auto count = [&] {
    for (const AIEvent& event : events) {
      if (std::holds_alternative<AIEvent::TextDelta>(event.payload)) ++reading.texts;
      if (std::holds_alternative<AIEvent::ToolUse>(event.payload)) ++reading.toolCalls;
    }
    events.clear();
  };
  for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
    if (!reader.feed(std::string_view(chunk.data(), size_t(got)), events)) std::abort();
    count();
    reading.held = std::max(reading.held, int64_t(reader.heldBytes()));
  }
  reader.finish(events);
  count();
  ::close(fd);
  return reading;
}

void BM_CutAndParseRecordedStream(benchmark::State& state) {
  const std::filesystem::path& file = streamFile();
  const std::string wc = "wc -l < '" + file.string() + "' > /dev/null";
  // The heap the reading holds at most, in a pass of its own.
  counting = true;
  heapPeak = heapHeld;
  const int64_t before = heapHeld;
  Reading reading = readStream(file);
  const int64_t peak = heapPeak - before;
  counting = false;

  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    reading = readStream(file);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    ours += elapsed;
    const double wcTime = timeCommand(wc);
    if (wcTime < 0) {
      state.SkipWithError("wc failed");
      break;
    }
    baseline += wcTime;
  }
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  const auto bytes = int64_t(std::filesystem::file_size(file));
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["file_MiB"] = double(bytes) / double(1 << 20);
  state.counters["text_events"] = double(reading.texts);
  state.counters["tool_calls"] = double(reading.toolCalls);
  state.counters["reader_held_bytes"] = double(reading.held);
  state.counters["peak_heap_bytes"] = double(peak);
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["wc_ms"] = baseline / n * 1e3;
  // The target: at most 3.
  state.counters["ratio_to_wc"] = baseline > 0 ? ours / baseline : 0;
}
BENCHMARK(BM_CutAndParseRecordedStream)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
