#pragma once
// Helpers for tests of file watching: the system's file events with some triggers switched off
// and the poll's ticks counted, and a scheduler that holds reports until the test releases them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "External/FileWatcher.h"
#include "Model/CallbackScheduler.h"
#include "platform/FileEvents.h"

namespace quarn {
// Readable reports in test failures.
inline void PrintTo(FileWatcher::Change change, std::ostream* out) { *out << toString(change); }
}  // namespace quarn

namespace quarn::test {

enum class Triggers { all, pollOnly, eventsOnly };

const char* toString(Triggers triggers);
inline void PrintTo(Triggers triggers, std::ostream* out) { *out << toString(triggers); }

// The system's events, passed through. pollOnly refuses the kernel sources (as on a volume that
// sends no events); eventsOnly keeps the timer running but never lets it evaluate, so that the
// ticks can still be counted.
class ObservedEvents final : public FileEvents {
 public:
  explicit ObservedEvents(Triggers triggers = Triggers::all) : triggers_(triggers) {}

  std::unique_ptr<FileEventSource> watchFile(const std::filesystem::path& path, std::shared_ptr<SerialQueue> queue,
                                             Task handler) override;
  std::unique_ptr<FileEventSource> watchFolder(const std::filesystem::path& path, std::shared_ptr<SerialQueue> queue,
                                               Task handler) override;
  std::unique_ptr<FileEventSource> repeatingTimer(std::chrono::nanoseconds interval, std::shared_ptr<SerialQueue> queue,
                                                  Task handler) override;

  int ticks() const { return ticks_->load(); }
  // Drains the main queue until every poll has run twice more: by then every trigger of what
  // was done before has been evaluated. False when no poll ticked within the timeout.
  bool settle();

 private:
  Triggers triggers_;
  std::shared_ptr<std::atomic<int>> ticks_ = std::make_shared<std::atomic<int>>(0);
};

// No kernel events, and a poll that ticks only when the test calls tick(): with a replayed
// identity, the watcher's looks happen exactly where the test puts them.
class ManualPoll final : public FileEvents {
 public:
  std::unique_ptr<FileEventSource> watchFile(const std::filesystem::path&, std::shared_ptr<SerialQueue>,
                                             Task) override {
    return nullptr;
  }
  std::unique_ptr<FileEventSource> watchFolder(const std::filesystem::path&, std::shared_ptr<SerialQueue>,
                                               Task) override {
    return nullptr;
  }
  std::unique_ptr<FileEventSource> repeatingTimer(std::chrono::nanoseconds interval, std::shared_ptr<SerialQueue> queue,
                                                  Task handler) override;

  // Runs one poll on the watcher's queue and waits for it to finish. False without a running poll.
  bool tick();

 private:
  struct Timer;
  std::mutex mutex_;
  std::shared_ptr<Timer> timer_;
};

class HoldingScheduler final : public CallbackScheduler {
 public:
  void schedule(std::function<void()> callback) override;
  size_t held();
  // Runs what is held, in order, on the calling thread.
  void release();
  // Drains the main queue until something is held.
  bool waitUntilHolding();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> held_;
};

}  // namespace quarn::test
