// Two window flows that go through a whole document (QUARN_BENCH_BYTES of it, 64 MiB unless set),
// in a 1920 × 1080 window:
//   - printing a log whole to a PDF, "Print" answered to the question: the pages are drawn a page a
//     turn of the event loop, and Cancel ends the job after `kPagesDrawn` pages;
//   - converting a Windows-1252 log to UTF-8: the file is read and decoded on the pool.
// Reported: the longest interface-thread block (longest_ms) from the command on, the answer to the
// print panel and the installation of the converted document included; pages_per_s while printing;
// convert_ms, the conversion from the command until the UTF-8 document is shown.
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <string>

#include "App/PrintFlow.h"
#include "Model/PieceTableBuffer.h"
#include "platform/Dispatch.h"
#include "platform/WindowPrompter.h"
#include "stall/AgreeingPrompter.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowLayout.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowPrintHost.h"
#include "ui/App/WindowTab.h"
#include "ui/Chrome/BannerView.h"
#include "ui/Print/PrintAccessoryViewController.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr int64_t kPagesDrawn = 2'000;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A shown window with the file open and indexed; nothing when the index did not finish.
std::unique_ptr<MainWindowController> openIndexed(const std::filesystem::path& file,
                                                  std::optional<DetectedEncoding> encoding = std::nullopt) {
  auto window = std::make_unique<MainWindowController>(MainWindowController::Services{});
  window->usePrompter(std::make_unique<AgreeingPrompter>());
  window->resize(1920, 1080);
  window->show();
  if (!window->opening().loadFile(file, encoding)) return nullptr;
  if (!spinUntil([&] { return window->session.documentBuffer->isFullyIndexed(); }, 600'000)) return nullptr;
  return window;
}

void BM_PrintWholeDocument(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path file = warmPageCache(logFile(benchBytes(uint64_t(64) << 20)));
  const std::filesystem::path pdf = benchFolder() / "stall-print.pdf";
  std::vector<double> longest, rates;
  for (auto _ : state) {
    auto window = openIndexed(file);
    if (!window) {
      state.SkipWithError("the index did not finish");
      return;
    }
    window->windowLenses().setViewMode(DocumentViewMode::text);
    application.resetLongest();
    window->fileActions()->printDocument();
    auto* panel = window->findChild<QPrintDialog*>();
    if (!panel) {
      state.SkipWithError("no print panel");
      return;
    }
    panel->printer()->setOutputFormat(QPrinter::PdfFormat);
    panel->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
    panel->findChild<PrintAccessoryViewController*>()->wholeDocumentRadio()->click();
    // The panel's Print, answered from the event loop as the user's click arrives.
    QTimer::singleShot(0, panel, [panel] { panel->done(QDialog::Accepted); });
    PrintFlow& flow = window->printHost().flow;
    if (!spinUntil([&] { return flow.isDrawing(); })) {
      state.SkipWithError("the job did not start");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!spinUntil([&] { return flow.pagesDrawn() >= kPagesDrawn || !flow.isDrawing(); })) {
      state.SkipWithError("the pages stopped");
      return;
    }
    rates.push_back(double(flow.pagesDrawn()) * 1000.0 / millisecondsSince(start));
    if (flow.isDrawing()) window->layout().banner()->primaryButton()->click();
    longest.push_back(application.longestDispatchMilliseconds());
    window->tab().windowWillClose();
  }
  reportStall(state, longest);
  state.counters["pages_per_s"] = percentile(rates, 0.5);
}
BENCHMARK(BM_PrintWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(2);

// The bench's log lines with an accented letter in each, in Windows-1252.
std::filesystem::path legacyLogFile(uint64_t size) {
  auto lines = logLines();
  std::string piece;
  return generatedFile("legacy-" + std::to_string(size) + ".log", size, [lines, piece]() mutable {
    piece.assign(lines());
    for (size_t at = piece.find("INFO"); at != std::string::npos; at = piece.find("INFO", at + 1)) piece[at] = '\xC9';
    return std::string_view(piece);
  });
}

void BM_ConvertToUTF8(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path file = warmPageCache(legacyLogFile(benchBytes(uint64_t(64) << 20)));
  std::vector<double> longest, converts;
  for (auto _ : state) {
    auto window = openIndexed(file, DetectedEncoding::windows1252());
    if (!window) {
      state.SkipWithError("the index did not finish");
      return;
    }
    application.resetLongest();
    const auto start = std::chrono::steady_clock::now();
    const double commandMs = measure([&] { window->codeActions()->convertToUTF8(); });
    if (!spinUntil([&] { return window->session.encoding == DetectedEncoding::utf8(); }, 600'000)) {
      state.SkipWithError("the conversion did not finish");
      return;
    }
    converts.push_back(millisecondsSince(start));
    longest.push_back(std::max(commandMs, application.longestDispatchMilliseconds()));
    window->tab().windowWillClose();
  }
  reportStall(state, longest);
  state.counters["convert_ms"] = percentile(converts, 0.5);
}
BENCHMARK(BM_ConvertToUTF8)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
