#include "platform/FileEvents.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarn {

namespace {

// The kernel's events that stand for "the file changed": writes, growth and truncation
// (IN_MODIFY), times, permissions and link count (IN_ATTRIB), deletion and renaming. IN_UNMOUNT,
// IN_IGNORED and IN_Q_OVERFLOW are always delivered.
constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A folder "changes" when its entries do; changes inside its files are not its business.
constexpr uint32_t kFolderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

constexpr uint64_t kInotifyTag = 0;

struct SourceState {
  uint64_t id = 0;
  Task handler;  // never changed after creation, so the queue may run it without the lock
  std::atomic<bool> cancelled{false};
  std::atomic<bool> queued{false};
  // Guarded by the monitor's mutex.
  std::shared_ptr<SerialQueue> queue;
  bool resumed = false;
  bool firedWhileSuspended = false;
  int watch = -1;  // inotify watch descriptor; -1 for timers and once the kernel dropped the watch
  int timerFD = -1;
  std::chrono::nanoseconds interval{};
};

struct Post {
  std::shared_ptr<SourceState> state;
  std::shared_ptr<SerialQueue> queue;
};

// One thread waits with epoll on the process's inotify instance and on every timer, and queues
// the handlers of the sources that fired. Handlers are queued outside the mutex, and queues are
// released outside it too: the last reference to a queue joins its thread, whose handler may be
// cancelling a source at that moment.
class Monitor {
 public:
  static Monitor& shared() {
    static Monitor* instance = new Monitor;  // its thread is detached and outlives main()
    return *instance;
  }

  std::shared_ptr<SourceState> addWatch(const std::filesystem::path& path, uint32_t mask,
                                        std::shared_ptr<SerialQueue> queue, Task handler) {
    std::lock_guard lock(mutex_);
    if (epoll_ < 0 || !openInotifyLocked()) return nullptr;
    // IN_MASK_ADD: another source may already watch the same file through this instance, and
    // the kernel then hands out the same descriptor.
    int watch = ::inotify_add_watch(inotify_, path.c_str(), mask | IN_MASK_ADD);
    if (watch < 0) return nullptr;
    auto state = makeLocked(std::move(queue), std::move(handler));
    state->watch = watch;
    watches_[watch].push_back(state->id);
    return state;
  }

  std::shared_ptr<SourceState> addTimer(std::chrono::nanoseconds interval, std::shared_ptr<SerialQueue> queue,
                                        Task handler) {
    if (interval <= std::chrono::nanoseconds(0)) return nullptr;
    std::lock_guard lock(mutex_);
    if (epoll_ < 0) return nullptr;
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return nullptr;
    auto state = makeLocked(std::move(queue), std::move(handler));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = state->id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      sources_.erase(state->id);
      return nullptr;
    }
    state->timerFD = fd;
    state->interval = interval;
    return state;
  }

  void resume(const std::shared_ptr<SourceState>& state) {
    std::vector<Post> posts;
    {
      std::lock_guard lock(mutex_);
      if (state->cancelled.load() || state->resumed) return;
      state->resumed = true;
      if (state->timerFD >= 0) {
        itimerspec timing{};
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(state->interval);
        timing.it_interval.tv_sec = seconds.count();
        timing.it_interval.tv_nsec = long((state->interval - seconds).count());
        timing.it_value = timing.it_interval;
        ::timerfd_settime(state->timerFD, 0, &timing, nullptr);
      }
      if (state->firedWhileSuspended) fireLocked(state, posts);
    }
    deliver(posts);
  }

  void cancel(const std::shared_ptr<SourceState>& state) {
    std::shared_ptr<SerialQueue> released;
    {
      std::lock_guard lock(mutex_);
      if (state->cancelled.exchange(true)) return;
      sources_.erase(state->id);
      if (state->watch >= 0) {
        auto it = watches_.find(state->watch);
        if (it != watches_.end()) {
          std::erase(it->second, state->id);
          if (it->second.empty()) {
            watches_.erase(it);
            ::inotify_rm_watch(inotify_, state->watch);
          }
        }
        state->watch = -1;
      }
      if (state->timerFD >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, state->timerFD, nullptr);
        ::close(state->timerFD);
        state->timerFD = -1;
      }
      released = std::move(state->queue);
    }
  }

 private:
  Monitor() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ >= 0) std::thread([this] { run(); }).detach();
  }

  bool openInotifyLocked() {
    if (inotify_ >= 0) return true;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kInotifyTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      return false;
    }
    inotify_ = fd;
    return true;
  }

  std::shared_ptr<SourceState> makeLocked(std::shared_ptr<SerialQueue> queue, Task handler) {
    auto state = std::make_shared<SourceState>();
    state->id = nextID_++;
    state->handler = std::move(handler);
    state->queue = std::move(queue);
    sources_[state->id] = state;
    return state;
  }

  void fireLocked(const std::shared_ptr<SourceState>& state, std::vector<Post>& posts) {
    if (state->cancelled.load() || !state->queue) return;
    if (!state->resumed) {
      state->firedWhileSuspended = true;
      return;
    }
    if (state->queued.exchange(true)) return;  // its handler is already waiting
    posts.push_back({state, state->queue});
  }

  static void deliver(std::vector<Post>& posts) {
    for (Post& post : posts) {
      post.queue->async([state = post.state] {
        state->queued = false;
        if (!state->cancelled.load()) state->handler();
      });
    }
    posts.clear();
  }

  void readInotifyLocked(std::vector<Post>& posts) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t length = ::read(inotify_, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;
      for (char* p = buffer; p < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were lost: every watching source must look again.
          for (auto& [id, state] : sources_) {
            if (state->timerFD < 0) fireLocked(state, posts);
          }
          continue;
        }
        auto it = watches_.find(event->wd);
        if (it == watches_.end()) continue;
        for (uint64_t id : it->second) {
          auto source = sources_.find(id);
          if (source != sources_.end()) fireLocked(source->second, posts);
        }
        if (event->mask & IN_IGNORED) {
          // The watch is gone (file deleted, folder removed, volume unmounted): these sources
          // have fired for the last time.
          for (uint64_t id : it->second) {
            auto source = sources_.find(id);
            if (source != sources_.end()) source->second->watch = -1;
          }
          watches_.erase(it);
        }
      }
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "q.fileevents");
    epoll_event events[32];
    for (;;) {
      int count = ::epoll_wait(epoll_, events, 32, -1);
      if (count < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::vector<Post> posts;
      {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < count; ++i) {
          uint64_t tag = events[i].data.u64;
          if (tag == kInotifyTag) {
            if (inotify_ >= 0) readInotifyLocked(posts);
            continue;
          }
          auto source = sources_.find(tag);
          if (source == sources_.end() || source->second->timerFD < 0) continue;  // cancelled meanwhile
          uint64_t expirations = 0;
          ssize_t ignored = ::read(source->second->timerFD, &expirations, sizeof expirations);
          (void)ignored;
          fireLocked(source->second, posts);
        }
      }
      deliver(posts);
    }
  }

  std::mutex mutex_;
  int epoll_ = -1;
  int inotify_ = -1;
  uint64_t nextID_ = 1;
  std::unordered_map<uint64_t, std::shared_ptr<SourceState>> sources_;
  std::unordered_map<int, std::vector<uint64_t>> watches_;
};

class MonitoredSource final : public FileEventSource {
 public:
  explicit MonitoredSource(std::shared_ptr<SourceState> state) : state_(std::move(state)) {}
  ~MonitoredSource() override { cancel(); }
  void resume() override { Monitor::shared().resume(state_); }
  void cancel() override { Monitor::shared().cancel(state_); }

 private:
  std::shared_ptr<SourceState> state_;
};

std::unique_ptr<FileEventSource> wrap(std::shared_ptr<SourceState> state) {
  if (!state) return nullptr;
  return std::make_unique<MonitoredSource>(std::move(state));
}

class LinuxFileEvents final : public FileEvents {
 public:
  std::unique_ptr<FileEventSource> watchFile(const std::filesystem::path& path, std::shared_ptr<SerialQueue> queue,
                                             Task handler) override {
    return wrap(Monitor::shared().addWatch(path, kFileMask, std::move(queue), std::move(handler)));
  }
  std::unique_ptr<FileEventSource> watchFolder(const std::filesystem::path& path, std::shared_ptr<SerialQueue> queue,
                                               Task handler) override {
    return wrap(Monitor::shared().addWatch(path, kFolderMask, std::move(queue), std::move(handler)));
  }
  std::unique_ptr<FileEventSource> repeatingTimer(std::chrono::nanoseconds interval, std::shared_ptr<SerialQueue> queue,
                                                  Task handler) override {
    return wrap(Monitor::shared().addTimer(interval, std::move(queue), std::move(handler)));
  }
};

}  // namespace

std::shared_ptr<FileEvents> FileEvents::system() {
  static auto instance = std::make_shared<LinuxFileEvents>();
  return instance;
}

}  // namespace quarn
