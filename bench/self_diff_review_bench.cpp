// Opening the changes-vs-saved window after a replace-all that changed every other line of a
// document, so that the review holds N one-line hunks (QUARN_BENCH_HUNKS, default 10,000): from
// the call that presents the window to its first frame, drawn offscreen at the window's own size.
// The window should appear at once whatever the number of hunks. Percentiles in milliseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "Editing/EditController.h"
#include "Editing/EditingPreferences.h"
#include "Model/PieceTableBuffer.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "support/DrawingBenchMain.h"
#include "ui/Edits/SelfDiffReviewView.h"
#include "ui/Edits/SelfDiffWindowController.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;

int64_t hunkCount() {
  const char* value = ::getenv("QUARN_BENCH_HUNKS");
  return value && *value ? std::max<int64_t>(1, std::stoll(value)) : 10'000;
}

std::string lineText(int64_t n) { return "value " + std::to_string(n) + " = old setting\n"; }

// 2N lines; every even one is replaced in one batch, as a replace-all would.
struct EditedDocument {
  explicit EditedDocument(int64_t hunks) {
    const std::filesystem::path path =
        generatedFile("review-" + std::to_string(hunks) + ".txt", [hunks](const std::filesystem::path& to) {
          std::ofstream out(to, std::ios::binary);
          for (int64_t n = 0; n < 2 * hunks; ++n) out << lineText(n);
        });
    buffer = openIndexed(path);
    controller = EditController::create(buffer, std::make_shared<StaticEditingPreferences>());
    std::vector<EditPair> edits;
    int64_t offset = 0;
    for (int64_t n = 0; n < 2 * hunks; ++n) {
      const std::string line = lineText(n);
      if (n % 2 == 0) {
        const auto at = int64_t(line.find("old"));
        edits.push_back({{offset + at, offset + at + 3}, Bytes{'n', 'e', 'w'}});
      }
      offset += int64_t(line.size());
    }
    controller->applyBatch(edits, "Replace All");
  }
  std::shared_ptr<PieceTableBuffer> buffer;
  std::shared_ptr<EditController> controller;
};

void BM_OpenReviewToFirstFrame(benchmark::State& state) {
  const int64_t hunks = hunkCount();
  EditedDocument document(hunks);
  std::vector<double> times;
  size_t reviewed = 0;
  qsizetype blocksMade = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    SelfDiffWindowController::present(*document.buffer, document.controller, nullptr, nullptr, [] {});
    SelfDiffWindowController* open = SelfDiffWindowController::retained().back();
    QDialog* window = open->window();
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&image);
    const double elapsed = milliseconds(Clock::now() - start);
    state.SetIterationTime(elapsed / 1e3);
    times.push_back(elapsed);
    reviewed = open->reviewView() ? open->reviewView()->hunks().size() : 0;
    blocksMade = window->findChildren<HunkAnchorView*>().size();
    open->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (reviewed != size_t(hunks)) state.SkipWithError("the review does not hold every hunk");
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["max_ms"] = percentile(times, 1);
  state.counters["hunks"] = double(reviewed);
  // Blocks the first frame needed made.
  state.counters["blocks_made"] = double(blocksMade);
}
BENCHMARK(BM_OpenReviewToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return runDrawingBenchmarks(argc, argv, "self-diff-review-settings"); }
