// The agent's line index and search over a large warm file, against `wc -l` and `grep -c -F` on
// the same file in the same run. The agent's figures include framing every answer as it would go
// out on the wire (JSON of the line starts, one frame per 1 MiB chunk or per match).
// QUARN_BENCH_BYTES sets the file size (default 1 GiB); the file is generated once and reused.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Remote/AgentCore.h"
#include "Remote/Frame.h"
#include "Search/AgentSearchMatcher.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

const std::filesystem::path& benchFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

// Runs one request on a fresh core with the file open, framing every answer.
struct Run {
  size_t answers = 0;
  size_t frameBytes = 0;
  size_t lines = 0;
};

Run runOnce(AgentCore& core, const AgentRequest& request) {
  Run run;
  std::string frame;  // reused, as the server reuses one per worker
  core.handle(request, [&](const AgentResponse& response) {
    Frame::encodeInto(frame, ResponseEnvelope{2, response}, Frame::kMaxBodyBytes);
    run.frameBytes += frame.size();
    ++run.answers;
    if (auto* progress = response.as<AgentResponse::IndexProgress>()) run.lines += progress->lineStarts.size();
  });
  return run;
}

void openBenchFile(AgentCore& core) {
  core.handle(AgentRequest::open(benchFile().string()), [](const AgentResponse& response) {
    if (!response.as<AgentResponse::Opened>()) std::abort();
  });
}

void BM_AgentIndexLines(benchmark::State& state) {
  AgentCore core;
  openBenchFile(core);
  Run run;
  for (auto _ : state) run = runOnce(core, AgentRequest::indexLines(1));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["answers"] = double(run.answers);
  state.counters["line_starts"] = double(run.lines);
  state.counters["wire_bytes"] = double(run.frameBytes);
}
BENCHMARK(BM_AgentIndexLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcL(benchmark::State& state) { bench::measureWcL(state, benchFile()); }
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

// A literal that is not in the file: the whole file is scanned and nothing is reported.
constexpr const char* kAbsent = "zqxjv";

void BM_AgentSearch(benchmark::State& state) {
  AgentCore core;
  openBenchFile(core);
  const bool caseSensitive = state.range(0) != 0;
  Run run;
  for (auto _ : state) {
    run = runOnce(core, AgentRequest::search(1, kAbsent, 0, INT64_MAX, caseSensitive, false));
  }
  if (run.answers != 1) state.SkipWithError("the literal was found");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}
BENCHMARK(BM_AgentSearch)->ArgName("caseSensitive")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepF(benchmark::State& state) {
  const bool caseSensitive = state.range(0) != 0;
  std::string command = std::string("grep -c -F ") + (caseSensitive ? "" : "-i ") + kAbsent + " '" +
                        benchFile().string() + "' > /dev/null";
  for (auto _ : state) {
    int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) state.SkipWithError("grep found the literal or failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
}
BENCHMARK(BM_GrepF)->ArgName("caseSensitive")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scanning loops alone over one warm 1 MiB window: the pair filter and plain Horspool.
void BM_ScanWindow(benchmark::State& state) {
  std::string window;
  while (window.size() < (1 << 20)) window += "2026-12-14T05:34:34.123456 INFO worker-7 handled request id=42\n";
  window.resize(1 << 20);
  AgentSearchMatcher matcher(std::span(reinterpret_cast<const uint8_t*>(kAbsent), 5), true);
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(window.data()), window.size());
  const bool horspool = state.range(0) != 0;
  for (auto _ : state) {
    size_t found = 0;
    if (horspool) {
      matcher.scanHorspool(bytes, [&](size_t) { ++found; });
    } else {
      matcher.scan(bytes, [&](size_t) { ++found; });
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size()));
}
BENCHMARK(BM_ScanWindow)->ArgName("horspool")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
