// How long the interface thread is busy without returning to its event loop while the user works
// on large inputs: each case in bench/stall/ reports "longest_ms" (the longest single dispatch or
// main-thread step) and "peak_rss_mb". Targets: no block over 50 ms, frames within 16 ms, memory
// that does not grow with the input where the work streams. QUARN_BENCH_BYTES scales the inputs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "UI/Theme.h"
#include "stall/StallProbe.h"
#include "support/BenchTheme.h"
#include "ui/Toolkit/EditorFont.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  quarn::bench::StallApplication application(argc, argv);
  quarn::bench::useOwnThemeSettings("stall_bench");
  quarn::EditorFont::install();
  quarn::Theme::reload();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
