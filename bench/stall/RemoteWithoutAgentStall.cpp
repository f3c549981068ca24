// A log on a host without the agent (64 MiB unless QUARN_BENCH_BYTES says otherwise) open in a
// 1920 × 1080 window: every page is one ssh run, played here by a stand-in for ssh that waits a
// round trip (20 ms) and runs the host's command in this machine's shell. Reported: the longest
// interface-thread block (longest_ms), the open itself included, through the whole index and a
// jump to each tenth of the file (whose pages the index let go, so they load again) in the log
// lens it opened in and then in the text lens, by the scroller and by moving the caret, drawn
// until no row is loading; the time until the first rows show (first_rows_ms) against its peer
// in the same run, the time of one page's run (page_ms); and the whole index (index_ms). A block
// can be work or waiting: longest_cpu_ms is the most processor time one dispatch took, and
// ssh_on_interface_thread counts the ssh runs made on the interface thread from the open on
// (there should be none). The second case types a line above the first before it goes through the
// file, so every row is read through the edited document's pieces.
#include <sys/stat.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <atomic>
#include <fstream>
#include <string>

#include "Editing/EditController.h"
#include "Model/PieceTableBuffer.h"
#include "Remote/ConnectionCoordinator.h"
#include "Remote/SSHByteProvider.h"
#include "platform/Dispatch.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/WindowGoToHost.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowOpening.h"
#include "ui/App/WindowTab.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/LogLensMode.h"
#include "ui/Lenses/LogView.h"
#include "ui/Rendering/CanvasTextView.h"
#include "ui/Rendering/EditorView.h"
#include "ui/Rendering/RowLensView.h"
#include "ui/Rendering/ScrollHost.h"
#include "ui/Rendering/ShimmerAnimator.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

constexpr const char* kHost = "bench-host";

// ssh as the host would answer it, a round trip later.
std::string standInSSH() {
  const std::filesystem::path script = benchFolder() / "stand-in-ssh";
  std::ofstream(script) << "#!/bin/sh\nsleep 0.02\nfor command; do :; done\nexec /bin/sh -c \"$command\"\n";
  ::chmod(script.c_str(), 0755);
  return script.string();
}

// Whether rows the lens shows are still loading.
bool rowsLoading(RowLensView& lens, const PieceTableBuffer& buffer) {
  std::shared_ptr<RowSource> rows = lens.source();
  std::shared_ptr<ProgressiveByteSource> pages = buffer.progressiveByteSource();
  if (!rows || rows->rowCount() == 0 || !pages) return false;
  const VirtualScrollModel& model = lens.scroll().model;
  const int64_t top = std::clamp<int64_t>(int64_t(model.topPosition), 0, rows->rowCount() - 1);
  const int64_t last = std::min<int64_t>(top + int64_t(model.visibleLineCount) + 1, rows->rowCount() - 1);
  return !pages->pendingRanges({rows->byteRange(top).lower, rows->byteRange(last).upper}).empty();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RemoteWithoutAgent(benchmark::State& state) {
  const bool edited = state.range(0) != 0;
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path file = logFile(benchBytes(uint64_t(64) << 20));
  // Runs on the interface thread from the open on, which must not be.
  std::atomic<bool> watching{false};
  std::atomic<int> onInterfaceThread{0};
  const SSHByteProvider::Run run = [&, ssh = SSHByteProvider::runner(standInSSH())](const auto& arguments) {
    if (watching && MainQueue::isMainThread()) ++onInterfaceThread;
    return ssh(arguments);
  };
  auto connection = std::make_shared<ConnectionCoordinator>(kHost);

  std::vector<double> longest, longestCpu, firstRows, pages, indexes;
  for (auto _ : state) {
    // The peer: one page, one run.
    auto single =
        SSHByteProvider::make(kHost, file.string(), SSHByteProvider::kPageSize, SSHByteProvider::kMaxPages, run);
    auto pageStart = std::chrono::steady_clock::now();
    single->bytes({0, 1});
    pages.push_back(millisecondsSince(pageStart));

    // Opened off the interface thread with its first bytes, as the remote sessions open a file.
    auto provider =
        SSHByteProvider::make(kHost, file.string(), SSHByteProvider::kPageSize, SSHByteProvider::kMaxPages, run);
    provider->bytes({0, 8192});
    MainWindowController window(MainWindowController::Services{});
    window.resize(1920, 1080);
    window.show();
    application.resetLongest();
    watching = true;
    const auto opened = std::chrono::steady_clock::now();
    // The open is part of the event that asked for it, on the interface thread.
    const double openMs = measure([&] {
      window.opening().remote.openRemote(provider, {connection, file.string(), RemoteMode::sshOnly, kHost});
    });
    PieceTableBuffer& buffer = *window.session.documentBuffer;
    if (!spinUntil([&] { return buffer.lineCount() > 1; })) {
      state.SkipWithError("no rows showed");
      return;
    }
    firstRows.push_back(millisecondsSince(opened));
    if (!spinUntil([&] { return buffer.isFullyIndexed(); }, 600'000)) {
      state.SkipWithError("the index did not finish");
      return;
    }
    indexes.push_back(millisecondsSince(opened));
    if (edited) {
      window.windowLenses().setViewMode(DocumentViewMode::text);
      if (!spinUntil([&] { return window.editorView()->editController() && buffer.isEditable(); })) {
        state.SkipWithError("the document took no edits");
        return;
      }
      window.editorView()->editController()->insertText("edited\n", true, "Typing");
      window.windowLenses().setViewMode(DocumentViewMode::log);
    }

    // The lens draws through the window's own paints.
    RowLensView& lens = window.windowLenses().presenter->logLens().logView()->lens();
    for (int tenth = 0; tenth < 10; ++tenth) {
      window.goToHost().goToByteOffset(int64_t(buffer.byteCount()) * tenth / 10);
      if (!spinUntil([&] { return !rowsLoading(lens, buffer); })) {
        state.SkipWithError("rows stayed loading in the log lens");
        return;
      }
    }

    window.windowLenses().setViewMode(DocumentViewMode::text);
    CanvasTextView& canvas = window.editorView()->canvas();
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* scroller = nullptr;
    for (QScrollBar* bar : window.editorView()->findChildren<QScrollBar*>())
      if (bar->orientation() == Qt::Vertical) scroller = bar;
    const auto drawnUntilLoaded = [&] {
      return spinUntil([&] {
        canvas.render(&image);
        return !canvas.shimmerAnimator().isActive();
      });
    };
    for (int tenth = 0; scroller && tenth < 10; ++tenth) {
      scroller->setValue(scroller->minimum() + (scroller->maximum() - scroller->minimum()) * tenth / 10);
      bool loaded = drawnUntilLoaded();
      if (loaded) {
        // And the caret to the middle of the tenth, as Go to Byte Offset puts it.
        window.goToHost().goToByteOffset(int64_t(buffer.byteCount()) * (2 * tenth + 1) / 20);
        loaded = drawnUntilLoaded();
      }
      if (!loaded) {
        state.SkipWithError("rows stayed loading");
        return;
      }
    }
    longest.push_back(std::max(openMs, application.longestDispatchMilliseconds()));
    longestCpu.push_back(application.mostDispatchCpuMilliseconds());
    watching = false;
    window.tab().windowWillClose();
  }
  reportStall(state, longest);
  state.counters["longest_cpu_ms"] = *std::max_element(longestCpu.begin(), longestCpu.end());
  state.counters["ssh_on_interface_thread"] = onInterfaceThread.load();
  state.counters["first_rows_ms"] = percentile(firstRows, 0.5);
  state.counters["page_ms"] = percentile(pages, 0.5);
  state.counters["index_ms"] = percentile(indexes, 0.5);
}
BENCHMARK(BM_RemoteWithoutAgent)->ArgName("edited")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
