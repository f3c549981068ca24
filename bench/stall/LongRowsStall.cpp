// Frames of the row lenses over rows far wider than the view, drawn offscreen at 1920 × 1080:
//   - the log lens over lines of 300,000 bytes of JSON (a screen of them), scrolled down a row per
//     frame;
//   - the table lens over records whose one cell holds 250,000 bytes of two-byte characters.
// Each frame is drawn on the interface thread: longest_ms is the slowest frame, frame_ms and
// frame_cpu_ms the median frame's wall and thread CPU time. The files hold QUARN_BENCH_BYTES of
// rows, at least 16 and at most 60 rows.
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <string>

#include "Lenses/LensProtocol.h"
#include "platform/Dispatch.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchBuffers.h"
#include "support/BenchFiles.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/TableLensMode.h"
#include "ui/Lenses/TableView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

int64_t rowsFor(int64_t rowBytes) { return std::clamp<int64_t>(int64_t(benchBytes()) / rowBytes, 16, 60); }

std::filesystem::path longLogFile() {
  const int64_t rows = rowsFor(300'000);
  return generatedFile("long-rows-" + std::to_string(rows) + ".log", [rows](const std::filesystem::path& path) {
    std::string text;
    for (int64_t row = 0; row < rows; ++row) {
      std::string line = "2026-12-14T05:34:34.000 INFO {\"request\":" + std::to_string(row) + ",\"items\":[";
      for (int item = 0; line.size() < 300'000; ++item) {
        line += "{\"id\":" + std::to_string(item) + ",\"level\":\"ERROR\",\"name\":\"worker\"},";
      }
      line += "]}\n";
      text += line;
    }
    std::ofstream(path, std::ios::binary) << text;
  });
}

std::filesystem::path wideCellTable() {
  const int64_t rows = rowsFor(250'000);
  return generatedFile("wide-cells-" + std::to_string(rows) + ".csv", [rows](const std::filesystem::path& path) {
    std::string text = "id,note,amount\n";
    std::string cell;
    while (cell.size() < 250'000) cell += "\u00E9t\u00E9 ";
    for (int64_t row = 0; row < rows; ++row) text += std::to_string(row) + "," + cell + ",12.5\n";
    std::ofstream(path, std::ios::binary) << text;
  });
}

LensContext contextOf(const std::shared_ptr<PieceTableBuffer>& buffer, const std::filesystem::path& path) {
  Bytes sample = buffer->bytes({0, std::min<int64_t>(buffer->byteCount(), int64_t(LensContext::kSampleLimit))});
  return LensContext{buffer, path, nullptr, DetectedEncoding::utf8(), 0, std::move(sample)};
}

// Frames of the view, moving the rows by `step` before each.
void drawFrames(benchmark::State& state, QWidget& view, RowLensView& rows) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  view.render(&image);
  MainQueue::drain();
  std::vector<double> wall, cpu;
  int64_t top = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < 5; ++frame) {
      top = (top + 1) % std::max<int64_t>(rows.scroll().model.lineCount, 1);
      rows.goToRow(top);
      const double cpuStart = threadCpuMilliseconds();
      wall.push_back(measure([&] { view.render(&image); }));
      cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
  }
  reportStall(state, wall);
  state.counters["frame_ms"] = percentile(wall, 0.5);
  state.counters["frame_cpu_ms"] = percentile(cpu, 0.5);
}

void BM_LogLensLongRows(benchmark::State& state) {
  const std::filesystem::path path = longLogFile();
  const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(path);
  LogLensMode lens;
  lens.view()->resize(kWidth, kHeight);
  lens.view()->show();
  lens.activate(contextOf(buffer, path));
  drawFrames(state, *lens.view(), lens.logView()->lens());
}
BENCHMARK(BM_LogLensLongRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TableLensWideCells(benchmark::State& state) {
  const std::filesystem::path path = wideCellTable();
  const std::shared_ptr<PieceTableBuffer> buffer = openIndexed(path);
  TableLensMode lens;
  lens.view()->resize(kWidth, kHeight);
  lens.view()->show();
  lens.activate(contextOf(buffer, path));
  MainQueue::runUntil([&] { return lens.csvRecordIndex() && lens.csvRecordIndex()->isComplete(); },
                      std::chrono::minutes(5));
  MainQueue::drain();
  drawFrames(state, *lens.view(), *lens.tableView()->lens());
  lens.cancelIndex();
}
BENCHMARK(BM_TableLensWideCells)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
