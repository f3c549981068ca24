#pragma once
// The main of a benchmark program that draws: a Qt application on the offscreen platform (unless
// the caller chose another) with the default editor font and theme over settings of the program's
// own, then the benchmarks. Header only: the support library itself links no Qt.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

#include "UI/Theme.h"
#include "support/BenchTheme.h"
#include "ui/Toolkit/EditorFont.h"

namespace quarn::bench {

inline int runDrawingBenchmarks(int argc, char** argv, const std::string& settingsFolder) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  useOwnThemeSettings(settingsFolder);
  EditorFont::install();
  Theme::reload();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quarn::bench
