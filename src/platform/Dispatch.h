#pragma once
// Dispatch queues: serial queues with their own thread, a global pool that grows when every
// worker is busy (so a blocked task never starves the ones behind it), and the main queue.
// The main queue is a list of tasks its owner drains: the application drains it from Qt's
// event loop through a waker; tests and the headless modes drain it themselves.
//
// A task that throws on a serial queue or the pool ends there, and the thread lives on: work that
// can fail (an allocation under a memory limit, a read) tells its owner itself, and what a task
// lets out anyway must not end the program with every unsaved document in it. Such failures are
// counted and said on standard error.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quarn {

inline constexpr std::string_view kBundleIdentifier = "org.quarn.Quarn";

// The bundle identifier followed by the suffix (".filewatch" gives "org.quarn.Quarn.filewatch").
std::string queueLabel(std::string_view suffix);

using Task = std::function<void()>;

// The tasks of serial queues and the pool that ended with an exception, and what the last one said
// ("org.quarn.Quarn.global: std::bad_alloc").
struct TaskFailures {
  size_t count = 0;
  std::string last;
};
TaskFailures taskFailures();

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the tasks already submitted, then ends the thread. Destroying a queue from one of its
  // own tasks detaches the thread instead of joining it.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Task task);
  // Runs the task on the queue and waits for it; runs it inline when called on the queue.
  void sync(const Task& task);
  bool isCurrent() const;
  const std::string& label() const { return label_; }

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Threads of its own, at most `maxThreads`, that run the tasks in the order given: a thread is
// added whenever a task arrives and no idle thread can take it, so a blocking task never holds up
// the ones behind it while the bound allows, and an idle thread leaves after `idleLifetime`. The
// threads finish the tasks given, even after the pool is gone.
//
// A task given through later() is one nobody waits for (a guess at what will be wanted): it runs
// once no task of async() waits, the newest first, on at most `maxLaterThreads` threads at once, so
// the threads left stay free for what someone waits for. Only while fewer than `minLaterThreads`
// of them run does one go before the tasks of async(), so that a stream of those never holds them
// back for good. When its turn comes and it is no longer wanted, it is dropped unrun.
class ThreadPool {
 public:
  ThreadPool(std::string label, size_t maxThreads, std::chrono::milliseconds idleLifetime);
  ThreadPool(std::string label, size_t maxThreads, std::chrono::milliseconds idleLifetime, size_t maxLaterThreads,
             size_t minLaterThreads = 0);
  // Throws std::system_error, the task not taken, when no thread runs and none can be started.
  void async(Task task);
  // `wanted` (may be empty: always) is asked on a thread of the pool when the task's turn comes;
  // false runs `dropped` (may be empty) there instead of the task. Throws as async does.
  void later(Task task, std::function<bool()> wanted = {}, Task dropped = {});

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The process-wide pool of worker threads ("global queue").
namespace GlobalQueue {
void async(Task task);
}

// A queue that runs its tasks concurrently on the global pool but can be waited for as a group.
class ConcurrentQueue {
 public:
  explicit ConcurrentQueue(std::string label);
  ~ConcurrentQueue();
  void async(Task task);
  // Blocks until every task submitted so far has finished.
  void waitIdle();
  const std::string& label() const { return label_; }

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;
};

// A delayed main-queue task that can be cancelled before it runs.
class DelayedTask {
 public:
  void cancel();
  bool isCancelled() const;

 private:
  friend class MainQueue;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
};

class MainQueue {
 public:
  static void async(Task task);
  static std::shared_ptr<DelayedTask> asyncAfter(std::chrono::nanoseconds delay, Task task);

  // Runs every task that is ready (delayed tasks whose time has come included), also those that
  // become ready while draining. Returns the number of tasks run.
  static size_t drain();
  // Runs ready tasks until none is ready or `budget` has passed (at least one runs); true when
  // some are left. Tasks keep coming from a fast stream: an event loop drains a slice at a time so
  // that input is answered between slices.
  static bool drainFor(std::chrono::nanoseconds budget);
  // Drains until the predicate holds or the timeout passes; true when the predicate held.
  static bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Time until the earliest delayed task is due; empty when none is waiting.
  static std::optional<std::chrono::nanoseconds> timeUntilNextDeadline();

  // Called (from any thread) when a task becomes ready or a new earliest deadline is set; the
  // application uses it to schedule drain() in its event loop.
  static void setWaker(std::function<void()> waker);

  // The thread that drains the queue. The first thread to drain adopts it unless one was set.
  static void adoptCurrentThread();
  static bool isMainThread();
  // A task of the queue is running on this thread.
  static bool isRunningTask();

 private:
  // Runs ready tasks until none is ready or `until` has passed, counting them; true when some are
  // left.
  static bool drainUntil(std::optional<std::chrono::steady_clock::time_point> until, size_t& count);
};

}  // namespace quarn
