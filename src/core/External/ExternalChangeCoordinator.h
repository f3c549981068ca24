#pragma once
// One per document window: owns the watcher of the document's file, drops reports from watches
// the window has already given up (a generation counter), and switches the document's storage to
// explicit reads before an in-place change is passed on, so that the window already knows
// whether the original bytes survived when it handles the report. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>

#include "External/FileWatcher.h"
#include "Model/ContentProvider.h"

namespace quarn {

class ExternalChangeCoordinator {
 public:
  // The scheduler and the events are for tests; by default reports arrive on the main queue.
  explicit ExternalChangeCoordinator(std::shared_ptr<CallbackScheduler> scheduler = nullptr,
                                     std::shared_ptr<FileEvents> events = nullptr);
  ~ExternalChangeCoordinator();
  ExternalChangeCoordinator(const ExternalChangeCoordinator&) = delete;
  ExternalChangeCoordinator& operator=(const ExternalChangeCoordinator&) = delete;

  // Replaces any previous watch. The provider is held weakly, by this watch's reports only. When the file cannot be
  // examined there is no watcher and nothing is ever reported.
  void watch(const std::filesystem::path& url, const std::shared_ptr<CrashSafeFallbackStorage>& provider,
             double pollInterval);
  // Stops watching and forgets the provider and onExternalChange.
  void stop();
  // False when idle: never watched, stopped, or the last watch could not start.
  bool isWatching() const { return watcher_ != nullptr; }

  // Set again after every stop(), before the next watch.
  std::function<void(FileWatcher::Change)> onExternalChange;

 private:
  struct Shared;

  std::shared_ptr<FileWatcher> watcher_;
  std::shared_ptr<Shared> shared_;  // what the change handler reaches weakly
  std::shared_ptr<CallbackScheduler> scheduler_;
  std::shared_ptr<FileEvents> events_;
};

}  // namespace quarn
