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

// The most memory this process has held at once so far, in MiB.
double peakResidentMiB();

// Set in the smoke run, which must not wait for the network: peers that may need it are skipped.
bool offline();

}  // namespace quarn::bench
