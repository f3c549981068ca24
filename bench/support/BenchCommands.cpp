/*
 * Runs shell commands as yardsticks for the benchmarks and turns their times into counters. A
 * failed command yields a skip, -1 or an empty string, which callers have to check for.
 */
#include "support/BenchCommands.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/BenchStats.h"

namespace quarn::bench {

void measureWcL(benchmark::State& state, const std::filesystem::path& file) {
  std::string command = "wc -l < '" + file.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(file)));
}

double timeCommand(const std::string& command, int expectedStatus) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A command killed by a signal has no exit status, so it gives -1 like a wrong status does.
  return WIFEXITED(status) && WEXITSTATUS(status) == expectedStatus ? elapsed : -1;
}

std::string commandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // Output is dropped unless the command exits with 0, so failure looks the same as printing
  // nothing.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

void reportAgainstPeer(benchmark::State& state, const std::string& peer, const PeerTimes& times) {
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  // Times are totals in seconds: 3 s over 6 iterations reports 500 ms. A ratio below 1 means ours
  // was faster.
  state.counters[peer + "_ms"] = times.peer / n * 1e3;
  state.counters["vs_" + peer] = times.peer > 0 ? times.ours / times.peer : 0;
  state.counters["peak_rss_MiB"] = peakRSSMiB();
}

bool offline() {
  const char* value = std::getenv("QUARN_BENCH_OFFLINE");
  // Unset, empty and "0" mean online; any other value, even "false", means offline.
  return value && *value && std::string(value) != "0";
}

}  // namespace quarn::bench
