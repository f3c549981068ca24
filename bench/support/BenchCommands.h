#pragma once
// The tools Quarn's speed is compared with, timed in the same run as what they are compared to.
#include <benchmark/benchmark.h>

#include <filesystem>

namespace quarn::bench {

// `wc -l` over the file, with its bytes per second.
void measureWcL(benchmark::State& state, const std::filesystem::path& file);

}  // namespace quarn::bench
