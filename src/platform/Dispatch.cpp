/*
 * Runs tasks on worker threads and on a main queue that its owner drains. The pool and the serial
 * queues keep their state in shared objects that their threads hold too, so a thread can outlast
 * the queue object; ConcurrentQueue only counts tasks it passes to the global pool. Tasks run, and
 * their captures are destroyed, with the queue's mutex released, because either may submit more
 * work to the same queue. Workers catch and record what a task throws, whereas sync() hands it to
 * its caller. The main queue moves due timed tasks into its ready list and runs them on the
 * draining thread.
 */
#include "platform/Dispatch.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <system_error>
#include <vector>

namespace quarn {

std::string queueLabel(std::string_view suffix) {
  std::string label(kBundleIdentifier);
  label += suffix;
  return label;
}

namespace {

// Linux keeps 15 bytes of a thread name: keep the label's distinctive end.
void nameCurrentThread(const std::string& label) {
  std::string name = label;
  // "org.quarn.Quarn.global" becomes "q.global"; a name still over 15 characters loses its front,
  // since pthread_setname_np refuses longer ones.
  if (name.rfind(kBundleIdentifier, 0) == 0) name = "q" + name.substr(kBundleIdentifier.size());
  if (name.size() > 15) name = name.substr(name.size() - 15);
  pthread_setname_np(pthread_self(), name.c_str());
}

struct FailureRecord {
  std::mutex mutex;
  TaskFailures failures;
};

FailureRecord& failureRecord() {
  static FailureRecord* record = new FailureRecord;  // outlives the threads that may write it
  return *record;
}

// Counts a task's failure and says it. Nothing here may throw in turn: the task may have failed for
// want of memory, so what cannot be kept is left out.
void noteFailure(const std::string& label, const char* what) noexcept {
  std::fprintf(stderr, "quarn: a task of %s failed: %s\n", label.c_str(), what);
  FailureRecord& record = failureRecord();
  std::lock_guard lock(record.mutex);
  // Counted before the message is built, so a failed allocation loses only the text and not the
  // count.
  ++record.failures.count;
  try {
    record.failures.last = label + ": " + what;
  } catch (...) {
    record.failures.last.clear();
  }
}

// Runs the task and keeps what it throws from ending the thread.
void runCatching(Task& task, const std::string& label) noexcept {
  // The task is taken by reference and stays with the caller, which clears it itself at a moment
  // when no lock is held.
  try {
    task();
  } catch (const std::exception& error) {
    noteFailure(label, error.what());
  } catch (...) {
    noteFailure(label, "an exception of unknown type");
  }
}

}  // namespace

TaskFailures taskFailures() {
  FailureRecord& record = failureRecord();
  std::lock_guard lock(record.mutex);
  return record.failures;
}

// MARK: ThreadPool

struct ThreadPool::State {
  // A task with its conditions; wanted is asked just before the run, and dropped runs in place of
  // the task when the answer is false.
  struct Later {
    Task task;
    std::function<bool()> wanted;
    Task dropped;
  };

  std::string label;
  size_t maxThreads;
  std::chrono::milliseconds idleLifetime;
  size_t maxLater;
  size_t minLater;
  // Guards the lists and counts below; the label and limits above are set in the constructor,
  // before any thread exists.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  std::vector<Later> later;  // the newest last
  size_t laterRunning = 0;
  // Threads inside the timed wait, including one already notified that has not yet taken the lock
  // again.
  size_t idle = 0;
  // Threads started and not yet ended; raised before the thread exists, so that maxThreads holds.
  size_t threads = 0;

  // Tasks a thread could start now.
  size_t runnable() const {
    // With maxLater 2, one of them running, five in later and three in tasks, this gives 3 +
    // min(5, 1) = 4. The comparison keeps the unsigned subtraction from wrapping.
    const size_t laterRoom = maxLater > laterRunning ? maxLater - laterRunning : 0;
    return tasks.size() + std::min(later.size(), laterRoom);
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (runnable() == 0) {
        ++idle;
        // The predicate is checked once more at the timeout, so a thread leaves only when there is
        // nothing it could start. The count drops under the same lock, so startThread never relies
        // on a thread that has decided to go.
        const bool woke = wake.wait_for(lock, idleLifetime, [this] { return runnable() > 0; });
        --idle;
        if (!woke) {
          --threads;
          return;
        }
      }
      // With minLater 1 and none of them running, a later task goes ahead of waiting ordinary
      // ones; with the default of 0 this is never true.
      const bool laterFirst = !later.empty() && laterRunning < minLater;
      if (!tasks.empty() && !laterFirst) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        runCatching(task, label);
        // Destroys the captures before the lock is retaken: a destructor that submits to this pool
        // would otherwise block on the mutex its own thread holds.
        task = nullptr;
        lock.lock();
        continue;
      }
      // Room is certain here: either tasks is empty and runnable() counted a later task within
      // maxLater, or laterRunning is below minLater, which the constructor keeps at or below
      // maxLater.
      Later next = std::move(later.back());
      later.pop_back();
      ++laterRunning;
      lock.unlock();
      // Whether it is still wanted is asked on this thread too: what that throws ends it alone.
      Task run = [&next] {
        if (!next.wanted || next.wanted()) {
          next.task();
        } else if (next.dropped) {
          next.dropped();
        }
      };
      runCatching(run, label);
      run = nullptr;
      next = {};
      lock.lock();
      --laterRunning;
      // Room for another of them: an idle thread may take it.
      if (!later.empty()) wake.notify_one();
    }
  }

  // With the lock held: a thread for what was just given, an idle one or a new one.
  void startThread(const std::shared_ptr<State>& self) {
    // The new task is already in its list, so runnable() includes it. Comparing totals matters
    // when tasks arrive faster than threads wake: with one idle thread and two runnable tasks, a
    // second thread is started.
    if (idle >= runnable() || threads >= maxThreads) {
      wake.notify_one();
      return;
    }
    ++threads;
    try {
      // The thread owns a reference to the state, so it can finish the tasks after the pool object
      // is gone. It first waits for the mutex that the caller still holds.
      std::thread([state = self] {
        nameCurrentThread(state->label);
        state->work();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had now: the threads running take it; with none, nothing would.
      if (--threads > 0) {
        wake.notify_one();
        return;
      }
      throw;
    }
  }
};

ThreadPool::ThreadPool(std::string label, size_t maxThreads, std::chrono::milliseconds idleLifetime)
    : ThreadPool(std::move(label), maxThreads, idleLifetime, maxThreads) {}

ThreadPool::ThreadPool(std::string label, size_t maxThreads, std::chrono::milliseconds idleLifetime,
                       size_t maxLaterThreads, size_t minLaterThreads)
    : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  state_->maxThreads = maxThreads;
  state_->idleLifetime = idleLifetime;
  // Clamped in this order, minLater <= maxLater <= maxThreads: limits of 4 threads, 6 at most and
  // 5 at least become 4, 4 and 4.
  state_->maxLater = std::min(maxLaterThreads, maxThreads);
  state_->minLater = std::min(minLaterThreads, state_->maxLater);
}

void ThreadPool::async(Task task) {
  std::unique_lock lock(state_->mutex);
  state_->tasks.push_back(std::move(task));
  try {
    state_->startThread(state_);
  } catch (const std::system_error&) {
    // The lock has been held since the push, so the last entry is still the task just given.
    state_->tasks.pop_back();
    throw;
  }
}

void ThreadPool::later(Task task, std::function<bool()> wanted, Task dropped) {
  std::unique_lock lock(state_->mutex);
  state_->later.push_back({std::move(task), std::move(wanted), std::move(dropped)});
  try {
    state_->startThread(state_);
  } catch (const std::system_error&) {
    state_->later.pop_back();
    throw;
  }
}

namespace {

ThreadPool& pool() {
  // Never destroyed: detached workers may outlive main().
  static ThreadPool* instance = new ThreadPool(queueLabel(".global"), 512, std::chrono::seconds(10));
  return *instance;
}

}  // namespace

void GlobalQueue::async(Task task) { pool().async(std::move(task)); }

// MARK: SerialQueue

struct SerialQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  bool stopping = false;
  std::thread::id threadID;
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
  std::shared_ptr<State> state = state_;
  std::string name = label_;
  // Held until the constructor ends, so the new thread cannot run a task before threadID is set,
  // and isCurrent() answers correctly from the first one.
  std::unique_lock lock(state->mutex);
  thread_ = std::thread([state, name] {
    nameCurrentThread(name);
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      // Empty after the wait means stopping is set; while tasks remain they are run first, even
      // during destruction.
      if (state->tasks.empty()) return;
      Task task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      runCatching(task, name);
      task = nullptr;
      lock.lock();
    }
  });
  state_->threadID = thread_.get_id();
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // A thread cannot join itself. Once detached, it goes on with its own copies of the state
  // pointer and the name, not with the destroyed queue.
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void SerialQueue::sync(const Task& task) {
  // Waiting here on the queue's own thread would never end, as that thread would have to run the
  // task.
  if (isCurrent()) {
    task();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneWake;
  bool done = false;
  // What the task throws is the caller's, as it would be were the task run in place.
  std::exception_ptr failure;
  async([&] {
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(doneMutex);
    done = true;
    // Notified with the mutex held: the caller cannot return and destroy these local variables
    // until this block has let go of it.
    doneWake.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneWake.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const {
  std::lock_guard lock(state_->mutex);
  return std::this_thread::get_id() == state_->threadID;
}

// MARK: ConcurrentQueue

struct ConcurrentQueue::State {
  std::mutex mutex;
  std::condition_variable idle;
  size_t running = 0;
};

ConcurrentQueue::ConcurrentQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {}

ConcurrentQueue::~ConcurrentQueue() = default;

void ConcurrentQueue::async(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    // Counted before the task is handed over, so a waitIdle() straight after async() already waits
    // for it.
    ++state_->running;
  }
  auto finished = [](State& state) {
    std::lock_guard lock(state.mutex);
    if (--state.running == 0) state.idle.notify_all();
  };
  try {
    GlobalQueue::async([state = state_, label = label_, task = std::move(task), finished]() mutable {
      runCatching(task, label);
      // The captures are released before the count drops, so whoever waitIdle() wakes finds them
      // gone.
      task = nullptr;
      finished(*state);
    });
  } catch (...) {
    // The pool did not take the task, so its count is undone; otherwise waitIdle() would never
    // return.
    finished(*state_);
    throw;
  }
}

void ConcurrentQueue::waitIdle() {
  std::unique_lock lock(state_->mutex);
  // Waits for the count to reach zero, so tasks added meanwhile prolong the wait.
  state_->idle.wait(lock, [&] { return state_->running == 0; });
}

// MARK: MainQueue

void DelayedTask::cancel() {
  std::lock_guard lock(mutex_);
  // Read when the task's turn comes, so cancelling still works after the deadline has moved it to
  // the ready list, but not once it has started.
  cancelled_ = true;
}

bool DelayedTask::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPredicatePoll{5};

struct TimedEntry {
  Task task;
  std::shared_ptr<DelayedTask> handle;
};

struct MainState {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> ready;
  std::multimap<Clock::time_point, TimedEntry> timed;  // equal deadlines keep submission order
  std::function<void()> waker;
  std::atomic<std::thread::id> mainThread{};
  std::atomic<bool> hasMainThread{false};
};

// A count rather than a flag, because a task may drain the queue itself: when the inner task ends,
// the outer one is still running.
thread_local int runningTasks = 0;

MainState& mainState() {
  static MainState* instance = new MainState;  // outlives every thread that posts to it
  return *instance;
}

// Takes the lock held and returns with it released. The waker is copied first and called unlocked,
// since it may call back into the queue.
void notifyWaker(MainState& s, std::unique_lock<std::mutex>& lock) {
  std::function<void()> waker = s.waker;
  lock.unlock();
  s.wake.notify_all();
  if (waker) waker();
}

}  // namespace

void MainQueue::async(Task task) {
  MainState& s = mainState();
  std::unique_lock lock(s.mutex);
  s.ready.push_back(std::move(task));
  notifyWaker(s, lock);
}

std::shared_ptr<DelayedTask> MainQueue::asyncAfter(std::chrono::nanoseconds delay, Task task) {
  auto handle = std::make_shared<DelayedTask>();
  MainState& s = mainState();
  std::unique_lock lock(s.mutex);
  auto due = Clock::now() + delay;
  // A later deadline changes nothing for a sleeping event loop: with one due in 100 ms, a new one
  // at 50 ms wakes it and one at 200 ms does not.
  bool earliest = s.timed.empty() || due < s.timed.begin()->first;
  s.timed.emplace(due, TimedEntry{std::move(task), handle});
  if (earliest) {
    notifyWaker(s, lock);
  }
  return handle;
}

size_t MainQueue::drain() {
  size_t count = 0;
  drainUntil(std::nullopt, count);
  return count;
}

bool MainQueue::drainFor(std::chrono::nanoseconds budget) {
  size_t count = 0;
  return drainUntil(Clock::now() + budget, count);
}

bool MainQueue::drainUntil(std::optional<std::chrono::steady_clock::time_point> until, size_t& count) {
  MainState& s = mainState();
  if (!s.hasMainThread.load()) adoptCurrentThread();
  std::unique_lock lock(s.mutex);
  for (;;) {
    auto now = Clock::now();
    // Due tasks join the end of the ready list in deadline order, behind those already waiting
    // there. A cancelled one passes through too and is counted, but does nothing.
    while (!s.timed.empty() && s.timed.begin()->first <= now) {
      TimedEntry entry = std::move(s.timed.begin()->second);
      s.timed.erase(s.timed.begin());
      auto handle = entry.handle;
      s.ready.push_back([handle, task = std::move(entry.task)] {
        if (!handle->isCancelled()) task();
      });
    }
    if (s.ready.empty()) return false;
    // Asked after the empty check, so true means a task is left; count > 0 lets one task run even
    // when the budget is already spent.
    if (until && count > 0 && now >= *until) return true;
    Task task = std::move(s.ready.front());
    s.ready.pop_front();
    lock.unlock();
    {
      struct Running {
        Running() { ++runningTasks; }
        ~Running() { --runningTasks; }
      } running;
      task();
      task = nullptr;
    }
    ++count;
    lock.lock();
  }
}

std::optional<std::chrono::nanoseconds> MainQueue::timeUntilNextDeadline() {
  MainState& s = mainState();
  std::lock_guard lock(s.mutex);
  if (s.timed.empty()) return std::nullopt;
  auto left = s.timed.begin()->first - Clock::now();
  // An overdue task gives zero, not a negative time. A cancelled one still counts until its
  // deadline passes and a drain removes it.
  return std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(left));
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  MainState& s = mainState();
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Drained and asked before the clock is checked, so a timeout of zero still gets one full try.
    drain();
    if (predicate()) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    std::unique_lock lock(s.mutex);
    // The predicate may watch what no task of the queue changes (a file, another thread's count):
    // it is asked again every few milliseconds, not only when a task arrives.
    auto until = std::min(deadline, now + kPredicatePoll);
    // With a delayed task due in 2 ms the wait ends then, not after the 5 ms poll, and the next
    // drain runs it.
    if (!s.timed.empty() && s.timed.begin()->first < until) until = s.timed.begin()->first;
    s.wake.wait_until(lock, until, [&] { return !s.ready.empty(); });
  }
}

bool MainQueue::isRunningTask() { return runningTasks > 0; }

void MainQueue::setWaker(std::function<void()> waker) {
  MainState& s = mainState();
  std::lock_guard lock(s.mutex);
  s.waker = std::move(waker);
}

void MainQueue::adoptCurrentThread() {
  MainState& s = mainState();
  // The id is stored before the flag, and isMainThread() reads the flag first, so a thread that
  // sees the flag set also sees an adopted id.
  s.mainThread.store(std::this_thread::get_id());
  s.hasMainThread.store(true);
}

bool MainQueue::isMainThread() {
  MainState& s = mainState();
  return s.hasMainThread.load() && s.mainThread.load() == std::this_thread::get_id();
}

}  // namespace quarn
