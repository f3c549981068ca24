// A terminal tab whose shell streams random bytes without pause (`cat /dev/urandom`) beside a text
// file in another tab of the same window, 1920 × 1080: while the stream runs, caret keys go to the
// file's editor. Per key: how long from the key's arrival in the event queue until the editor has
// handled it (key_latency_ms, p50 and the largest), and the longest interface-thread block
// (longest_ms). The terminal library is the one this build made.
#include <QComboBox>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <string>

#include "App/TerminalLoader.h"
#include "Model/PieceTableBuffer.h"
#include "platform/DefaultsStore.h"
#include "stall/ViewStallSupport.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "ui/App/DocumentController.h"
#include "ui/App/MainQueueQtBridge.h"
#include "ui/App/MainWindowController.h"
#include "ui/App/TabGroupWindow.h"
#include "ui/App/WindowLenses.h"
#include "ui/App/WindowTab.h"
#include "ui/Lenses/LensPresenter.h"
#include "ui/Lenses/TerminalLensMode.h"
#include "ui/Rendering/EditorView.h"

using namespace quarn;
using namespace quarn::bench;

namespace {

using Clock = std::chrono::steady_clock;

// Times the keys the editor has handled: when the last one was.
class KeyWatch : public QObject {
 public:
  explicit KeyWatch(QWidget* editor) : editor_(editor) { editor_->installEventFilter(this); }
  ~KeyWatch() override { editor_->removeEventFilter(this); }
  Clock::time_point lastKey() const { return lastKey_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (receiver != editor_ || event->type() != QEvent::KeyPress) return false;
    // Handled here, then timed: the filter runs before the editor.
    editor_->removeEventFilter(this);
    QCoreApplication::sendEvent(editor_, event);
    editor_->installEventFilter(this);
    lastKey_ = Clock::now();
    return true;
  }

 private:
  QWidget* editor_;
  Clock::time_point lastKey_{};
};

void typeInto(QWidget* widget, const std::string& text) {
  for (char c : text) {
    const int key = c == '\r' ? int(Qt::Key_Return) : int(QChar(c).toUpper().unicode());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(widget, &press);
  }
}

void BM_TerminalStreamBesideEditor(benchmark::State& state) {
  MainQueueQtBridge::install();
  StallApplication& application = StallApplication::current();
  const std::filesystem::path file = warmPageCache(logFile(benchBytes(uint64_t(64) << 20)));
  ::setenv("SHELL", "/bin/sh", 1);
  ::setenv("PS1", "$ ", 1);

  TerminalLoader loader([] { return std::vector<std::filesystem::path>{QUARN_TERMINAL_DIR}; });
  MainWindowController::Services services;
  services.terminalLoader = &loader;
  std::shared_ptr<DefaultsStore> defaults = JSONFileDefaultsStore::memoryOnly("The benchmark keeps no settings.");
  auto documents = std::make_shared<DocumentController>(services, defaults);
  documents->newTerminalTab();
  MainWindowController* terminal = documents->active();
  TabGroupWindow& group = *TabGroupWindow::of(terminal);
  group.resize(1920, 1080);
  group.show();
  QWidget* shell = terminal->windowLenses().presenter->terminalLens().terminalView();
  if (!shell) {
    state.SkipWithError("the terminal library did not load");
    return;
  }
  spinUntil(
      [&] {
        return terminal->windowLenses().presenter->terminalLens().terminalText().value_or("").find('$') !=
               std::string::npos;
      },
      10000);
  typeInto(shell, "cat /dev/urandom\r");
  if (!spinUntil([&] { return terminal->windowLenses().presenter->terminalLens().foregroundJob() == "cat"; }, 10000)) {
    state.SkipWithError("the stream did not start");
    return;
  }

  documents->open(file);
  MainWindowController* editor = documents->active();
  if (editor == terminal || !spinUntil([&] { return editor->editorView()->editController() != nullptr; })) {
    state.SkipWithError("the file did not open beside the terminal");
    return;
  }
  QWidget* view = editor->editorView();
  KeyWatch keys(view);
  spinUntil([] { return false; }, 300);

  std::vector<double> longest, latency;
  for (auto _ : state) {
    for (int key = 0; key < 40; ++key) {
      application.resetLongest();
      const Clock::time_point posted = Clock::now();
      QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, key % 2 ? Qt::Key_Down : Qt::Key_Right,
                                                      Qt::NoModifier));
      if (!spinUntil([&] { return keys.lastKey() > posted; }, 10000)) {
        state.SkipWithError("the editor never took a key");
        break;
      }
      latency.push_back(std::chrono::duration<double, std::milli>(keys.lastKey() - posted).count());
      longest.push_back(application.longestDispatchMilliseconds());
    }
  }
  // The stream ends with its terminal; closing the tab would ask about it first.
  terminal->windowLenses().presenter->terminalLens().endTerminal();
  editor->tab().windowWillClose();
  reportStall(state, longest);
  state.counters["key_latency_p50_ms"] = percentile(latency, 0.5);
  state.counters["key_latency_max_ms"] = latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
}
BENCHMARK(BM_TerminalStreamBesideEditor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
