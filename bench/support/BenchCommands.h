#pragma once
// The tools Quarn's speed is compared with, timed in the same run as what they are compared to.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace quarn::bench {

// `wc -l` over the file, with its bytes per second.
void measureWcL(benchmark::State& state, const std::filesystem::path& file);

// Runs the shell command and returns its wall time in seconds; -1 unless it exited with the
// expected status.
double timeCommand(const std::string& command, int expectedStatus = 0);
// Runs the shell command and returns its standard output; empty unless it exited with status 0.
std::string commandOutput(const std::string& command);

// Quarn's time and its peer's over the same iterations, the peer run right after Quarn in each, so
// both see the same machine load.
struct PeerTimes {
  double ours = 0;
  double peer = 0;
};
// Reports <peer>_ms (the peer's mean), vs_<peer> (Quarn's time ÷ the peer's: below 1 is faster) and
// the process's peak RSS so far.
void reportAgainstPeer(benchmark::State& state, const std::string& peer, const PeerTimes& times);

// Set in the smoke run, which must not wait for the network: peers that may need it are skipped.
bool offline();

}  // namespace quarn::bench
