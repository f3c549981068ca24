// A remote document's line index: a large warm log opened through RemoteContentProvider over a
// local `quarn --agent` on pipes, timed until the index is complete, against `wc -l` on the same
// file in the same run. The agent's side of the work is measured alone by agent_bench; this adds
// the pipe, the client's decoding of every answer and the index itself. Reports the client's peak
// memory (this process; the agent is a child).
// QUARN_BENCH_BYTES sets the file size (default 1 GiB); the file is generated once and reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Model/LineIndex.h"
#include "Remote/AgentTransport.h"
#include "Remote/RemoteContentProvider.h"
#include "platform/ChildProcess.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

const std::filesystem::path& benchFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

// One agent child for the whole run, as one connection serves every document of a host.
std::shared_ptr<AgentTransport> agent() {
  static const std::shared_ptr<AgentTransport> transport = [] {
    int toAgent[2], fromAgent[2];
    if (::pipe2(toAgent, O_CLOEXEC) != 0 || ::pipe2(fromAgent, O_CLOEXEC) != 0) std::abort();
    auto process = ChildProcess::spawn(QUARN_BINARY, {"--agent"}, toAgent[0], fromAgent[1]);
    ::close(toAgent[0]);
    ::close(fromAgent[1]);
    auto transport = AgentTransport::make(fromAgent[0], toAgent[1], std::move(process));
    if (transport->request(AgentRequest::ping(2), AgentTransport::kPingTimeout) != AgentResponse::pong(2)) {
      std::fprintf(stderr, "the agent did not answer\n");
      std::abort();
    }
    return transport;
  }();
  return transport;
}

std::shared_ptr<RemoteContentProvider> openRemote(const std::filesystem::path& file) {
  auto answer = agent()->request(AgentRequest::open(file.string()), AgentTransport::kRequestTimeout);
  auto* opened = answer.as<AgentResponse::Opened>();
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", answer.errorMessage().value_or("?").c_str());
    std::abort();
  }
  return RemoteContentProvider::make(agent(), opened->handle, opened->identity, opened->byteCount);
}

// Runs the index's reports where they are made and lets the benchmark wait for the last one.
struct WaitingScheduler final : CallbackScheduler {
  std::mutex mutex;
  std::condition_variable cv;
  void schedule(std::function<void()> callback) override {
    callback();
    cv.notify_all();
  }
};

void BM_RemoteIndex(benchmark::State& state) {
  const auto& file = benchFile();
  agent();
  const double before = peakRSSMiB();
  int64_t lines = 0;
  size_t memory = 0;
  for (auto _ : state) {
    auto provider = openRemote(file);
    auto scheduler = std::make_shared<WaitingScheduler>();
    bool ended = false;
    auto index = LineIndex::make(provider, 4 << 20, scheduler, [&](const LineIndex::Progress& p) {
      std::lock_guard lock(scheduler->mutex);
      if (p.finished || p.failed) ended = true;
    });
    index->start();
    {
      std::unique_lock lock(scheduler->mutex);
      scheduler->cv.wait(lock, [&] { return ended; });
    }
    if (!index->isFinished()) state.SkipWithError(index->failureMessage().value_or("the index failed").c_str());
    lines = index->lineCount();
    memory = index->memoryBytes();
    provider->closeOnHost();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["lines"] = double(lines);
  state.counters["index_bytes_per_line"] = lines ? double(memory) / double(lines) : 0;
  state.counters["peak_rss_MiB"] = peakRSSMiB();
  state.counters["peak_rss_before_MiB"] = before;
}
BENCHMARK(BM_RemoteIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcL(benchmark::State& state) { bench::measureWcL(state, benchFile()); }
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
