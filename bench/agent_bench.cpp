// The agent's line index and search over a large warm file, each against its peer (`wc -l`, `grep
// -c -F`) timed in the same iteration, with the ratio (ours ÷ the peer's) and the peak memory.
// BM_AgentProcessIndexLines is the figure that matters: the program in agent mode, asked over a
// pipe, its answers read and their frames walked as the client would receive them (the agent's
// peak memory is the child's). The in-process figures frame every answer as it would go out on the
// wire, without writing it, on the threads that scan, as the agent does. Each is run with the line
// starts asked as whole offsets (form 0, as the oldest clients ask), as steps (1) and as packed
// steps (2, as the client asks now).
// QUARN_BENCH_BYTES sets the file size (default 1 GiB); the file is generated once and reused.
// QUARN_BENCH_AGENT names another agent program to time (an older build, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Remote/AgentCore.h"
#include "Remote/Frame.h"
#include "Search/AgentSearchMatcher.h"
#include "platform/ChildProcess.h"
#include "support/BenchCommands.h"
#include "support/BenchFiles.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

const std::filesystem::path& benchFile() {
  static const std::filesystem::path path = warmPageCache(logFile(benchBytes()));
  return path;
}

std::string wcCommand() { return "wc -l < '" + benchFile().string() + "' > /dev/null"; }

// Runs one request on the core with the file open, framing every answer; a line index's answers
// are framed on the threads that scan, as the agent's server has them framed.
struct Run {
  size_t answers = 0;
  size_t frameBytes = 0;
  size_t lines = 0;
};

Run runOnce(AgentCore& core, const AgentRequest& request) {
  Run run;
  std::atomic<size_t> lines = 0;
  auto counted = [&](const std::string& frame) {
    run.frameBytes += frame.size();
    ++run.answers;
  };
  const AgentCore::Framing framing{[&](const AgentResponse& response) {
                                     if (auto* progress = response.as<AgentResponse::IndexProgress>())
                                       lines += progress->lineStarts.size();
                                     std::string frame;
                                     Frame::encodeInto(frame, 2, response, Frame::kMaxBodyBytes);
                                     return frame;
                                   },
                                   [&](std::string&& frame) { counted(frame); }};
  std::string frame;  // reused, as the server reuses its frame buffers
  core.handle(
      request,
      [&](const AgentResponse& response) {
        Frame::encodeInto(frame, 2, response, Frame::kMaxBodyBytes);
        counted(frame);
        if (auto* progress = response.as<AgentResponse::IndexProgress>()) lines += progress->lineStarts.size();
      },
      &framing);
  run.lines = lines;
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
  PeerTimes versus;
  for (auto _ : state) {
    const auto start = Clock::now();
    run = runOnce(core, AgentRequest::indexLines(1, LineStartForm(state.range(0))));
    const double elapsed = seconds(Clock::now() - start);
    state.SetIterationTime(elapsed);
    versus.ours += elapsed;
    versus.peer += timeCommand(wcCommand());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["answers"] = double(run.answers);
  state.counters["line_starts"] = double(run.lines);
  state.counters["wire_bytes"] = double(run.frameBytes);
  reportAgainstPeer(state, "wc", versus);
}
BENCHMARK(BM_AgentIndexLines)->ArgName("form")->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program in agent mode on pipes, as a client starts it; one child serves every iteration.
class AgentChild {
 public:
  AgentChild() {
    const char* other = std::getenv("QUARN_BENCH_AGENT");
    int toAgent[2], fromAgent[2];
    if (::pipe2(toAgent, O_CLOEXEC) != 0 || ::pipe2(fromAgent, O_CLOEXEC) != 0) std::abort();
    // The client's pipe size, so the agent writes ahead while answers are read.
    ::fcntl(fromAgent[0], F_SETPIPE_SZ, 1 << 20);
    process_ = ChildProcess::spawn(other && *other ? other : QUARN_BINARY, {"--agent"}, toAgent[0], fromAgent[1]);
    ::close(toAgent[0]);
    ::close(fromAgent[1]);
    input_ = toAgent[1];
    output_ = fromAgent[0];
    buffer_.resize(4 << 20);
  }
  ~AgentChild() {
    ::close(input_);
    while (::read(output_, buffer_.data(), buffer_.size()) > 0) {
    }
    ::close(output_);
    process_->waitForExit();
  }

  void send(int64_t id, const AgentRequest& request) {
    const std::string frame = Frame::encodeChecked(RequestEnvelope{id, request}, Frame::kMaxBodyBytes);
    if (::write(input_, frame.data(), frame.size()) != ssize_t(frame.size())) std::abort();
  }

  // Reads answers until the frame of the id whose body ends as `last` says; returns the bytes read.
  size_t readUntil(int64_t id, std::string_view last) {
    const std::string idText = "{\"id\":" + std::to_string(id) + ",";
    size_t total = 0;
    for (;;) {
      while (held_ - at_ >= 4) {
        const uint8_t* header = buffer_.data() + at_;
        const size_t length = size_t(header[0]) << 24 | size_t(header[1]) << 16 | size_t(header[2]) << 8 | header[3];
        if (held_ - at_ - 4 < length) break;
        const std::string_view body(reinterpret_cast<const char*>(header + 4), length);
        at_ += 4 + length;
        if (body.starts_with(idText) && body.ends_with(last)) return total;
      }
      // Keep the partial frame at the front; grow for a frame longer than the buffer.
      std::memmove(buffer_.data(), buffer_.data() + at_, held_ - at_);
      held_ -= at_;
      at_ = 0;
      if (held_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      const ssize_t n = ::read(output_, buffer_.data() + held_, buffer_.size() - held_);
      if (n <= 0) {
        std::fprintf(stderr, "the agent ended its answers early\n");
        std::abort();
      }
      held_ += size_t(n);
      total += size_t(n);
    }
  }

  // The most memory the agent has held at once, in MiB.
  double peakResidentMiB() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
  }

 private:
  std::shared_ptr<ChildProcess> process_;
  int input_ = -1, output_ = -1;
  Bytes buffer_;
  size_t held_ = 0, at_ = 0;
};

void BM_AgentProcessIndexLines(benchmark::State& state) {
  AgentChild agent;
  agent.send(1, AgentRequest::ping(2));
  agent.readUntil(1, "}}}");
  agent.send(2, AgentRequest::open(benchFile().string()));
  agent.readUntil(2, "}}}");
  int64_t id = 3;
  size_t wire = 0;
  PeerTimes versus;
  for (auto _ : state) {
    const auto start = Clock::now();
    agent.send(id, AgentRequest::indexLines(1, LineStartForm(state.range(0))));
    wire = agent.readUntil(id++, "\"done\":true}}}");
    const double elapsed = seconds(Clock::now() - start);
    state.SetIterationTime(elapsed);
    versus.ours += elapsed;
    versus.peer += timeCommand(wcCommand());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  state.counters["wire_bytes"] = double(wire);
  reportAgainstPeer(state, "wc", versus);
  state.counters["agent_peak_rss_MiB"] = agent.peakResidentMiB();
}
BENCHMARK(BM_AgentProcessIndexLines)
    ->ArgName("form")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A literal that is not in the file: the whole file is scanned and nothing is reported.
constexpr const char* kAbsent = "zqxjv";

void BM_AgentSearch(benchmark::State& state) {
  AgentCore core;
  openBenchFile(core);
  const bool caseSensitive = state.range(0) != 0;
  const std::string grep = std::string("grep -c -F ") + (caseSensitive ? "" : "-i ") + kAbsent + " '" +
                           benchFile().string() + "' > /dev/null";
  Run run;
  PeerTimes versus;
  for (auto _ : state) {
    const auto start = Clock::now();
    run = runOnce(core, AgentRequest::search(1, kAbsent, 0, INT64_MAX, caseSensitive, false));
    const double elapsed = seconds(Clock::now() - start);
    state.SetIterationTime(elapsed);
    versus.ours += elapsed;
    const double grepTime = timeCommand(grep, 1);
    if (grepTime < 0) state.SkipWithError("grep found the literal or failed");
    versus.peer += grepTime;
  }
  if (run.answers != 1) state.SkipWithError("the literal was found");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(benchBytes()));
  reportAgainstPeer(state, "grep", versus);
}
BENCHMARK(BM_AgentSearch)->ArgName("caseSensitive")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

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
