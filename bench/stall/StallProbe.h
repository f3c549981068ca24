#pragma once
// How long the interface thread stays away from its event loop. The stall benchmark's application
// times every event it dispatches on the interface thread at the outermost level (a nested loop
// counts as part of the event that started it, as the user feels it), so the longest dispatch is
// the longest freeze of the window. Work a case runs directly on the main thread is timed with
// `measure`.
#include <sys/resource.h>

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace quarn::bench {

class StallApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    // Workers send events too (a text laid out on one is moved to the interface thread): they
    // keep nobody waiting.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (depth_++ > 0) {
      bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    auto start = std::chrono::steady_clock::now();
    bool handled = QApplication::notify(receiver, event);
    --depth_;
    longest_ = std::max(longest_, std::chrono::steady_clock::now() - start);
    return handled;
  }

  // Forgets the longest dispatch seen so far.
  void resetLongest() { longest_ = {}; }
  double longestDispatchMilliseconds() const {
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

  static StallApplication& current() { return static_cast<StallApplication&>(*QApplication::instance()); }

 private:
  int depth_ = 0;
  std::chrono::steady_clock::duration longest_{};
};

// Runs the interface thread's event loop until `done` answers true or `limitMs` passes.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 120000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Milliseconds `work` keeps the calling (interface) thread busy.
inline double measure(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident set so far, in bytes.
inline int64_t peakRSSBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t(usage.ru_maxrss) * 1024;
}

}  // namespace quarn::bench
