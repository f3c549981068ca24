#pragma once
// Holds a task on its queue until the test lets it go, so that work queued behind it waits too;
// and waiting on this thread for what other threads do.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quarn::test {

class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Called by the held task: waits until the gate is opened.
  void pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
};

// A gate in one of the indexes' hold seams, which run it before each chunk after the first: while
// it is closed a pass waits in it until it opens or the pass is cancelled. It closes again as often
// as the test likes, and takes itself out of the seam when the test ends.
class Hold {
 public:
  using Seam = void (*)(std::function<void(const std::function<bool()>& cancelled)>);
  // Open at first.
  explicit Hold(Seam seam) : seam_(seam) {
    seam_([this](const std::function<bool()>& cancelled) { pass(cancelled); });
  }
  ~Hold() {
    open();
    seam_(nullptr);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    entered_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }
  // A pass has waited in it since it last closed.
  bool entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  void pass(const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    if (!closed_) return;
    entered_ = true;
    while (closed_ && !cancelled()) changed_.wait_for(lock, std::chrono::milliseconds(5));
  }

  Seam seam_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool entered_ = false;
};

// Checks the condition every few milliseconds until it holds; false once the time is up.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quarn::test
