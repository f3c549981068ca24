#pragma once
// How long the interface thread stays away from its event loop. The stall benchmark's application
// times every event it dispatches on the interface thread at the outermost level (a nested loop
// counts as part of the event that started it, as the user feels it), so the longest dispatch is
// the longest freeze of the window. Work a case runs directly on the main thread is timed with
// `measure`. CPU time of the whole process and of the interface thread tells work from waiting.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace quarn::bench {

// CPU time of a clock in milliseconds: the process's (every thread) or the calling thread's.
inline double cpuMilliseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
inline double processCpuMilliseconds() { return cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double threadCpuMilliseconds() { return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }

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
    const double cpuStart = threadCpuMilliseconds();
    bool handled = QApplication::notify(receiver, event);
    --depth_;
    longest_ = std::max(longest_, std::chrono::steady_clock::now() - start);
    mostCpuMs_ = std::max(mostCpuMs_, threadCpuMilliseconds() - cpuStart);
    return handled;
  }

  // Forgets the longest dispatch seen so far.
  void resetLongest() {
    longest_ = {};
    mostCpuMs_ = 0;
  }
  double longestDispatchMilliseconds() const {
    return std::chrono::duration<double, std::milli>(longest_).count();
  }
  // The most processor time one dispatch took on the interface thread: its own work, without the
  // time it waited (for a lock, another thread, or a processor on a busy machine).
  double mostDispatchCpuMilliseconds() const { return mostCpuMs_; }

  static StallApplication& current() { return static_cast<StallApplication&>(*QApplication::instance()); }

 private:
  int depth_ = 0;
  std::chrono::steady_clock::duration longest_{};
  double mostCpuMs_ = 0;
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
