#pragma once
// Watches one file for changes made by other programs and reports each as inPlace, replaced or
// deleted on the main queue. Three triggers feed one evaluation on the watcher's serial queue:
// kernel events on the file (writes, growth, deletion, renaming, link count), kernel events on
// its folder (a rename over the file shows only there) and a poll for file systems that send no
// events. The evaluation compares the file's identity with the last one seen, so a change that
// several triggers notice is reported once. A report of the same kind as one still waiting on
// the main queue is merged into it: a burst of appends never piles up reports. A look that
// catches a truncation half made (new size, old modification time) waits for the next look, so
// that the truncation is reported once, not once per field.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "External/FileChangeClassifier.h"
#include "Model/CallbackScheduler.h"
#include "platform/Dispatch.h"
#include "platform/FileEvents.h"

namespace quarn {

class FileWatcher : public std::enable_shared_from_this<FileWatcher> {
 public:
  enum class Change { inPlace, replaced, deleted };
  using OnChange = std::function<void(Change)>;
  // Where the path leads now; empty when it cannot be examined.
  using ReadIdentity = std::function<std::optional<WatchedFileIdentity>(const std::filesystem::path&)>;

  // Empty when the file cannot be examined now. The poll interval is in seconds (the application
  // uses 1.0); a non-positive or non-finite interval leaves only the kernel events. Reports run
  // through the scheduler (the main queue by default); the events default to the system's, the
  // identity to the file's status (tests replay what the kernel showed).
  static std::shared_ptr<FileWatcher> create(std::filesystem::path url, double pollInterval, OnChange onChange,
                                             std::shared_ptr<CallbackScheduler> scheduler = nullptr,
                                             std::shared_ptr<FileEvents> events = nullptr,
                                             ReadIdentity readIdentity = nullptr);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Stops every trigger; idempotent. Nothing is posted once it returns (a report posted before
  // still runs: owners filter those).
  void cancel();

  const std::filesystem::path url;

 private:
  struct Private {};

 public:
  FileWatcher(Private, std::filesystem::path url, OnChange onChange, std::shared_ptr<CallbackScheduler> scheduler,
              std::shared_ptr<FileEvents> events, ReadIdentity readIdentity);

 private:
  struct Outbox;

  std::shared_ptr<FileEventSource> startFileWatch();
  std::shared_ptr<FileEventSource> startDirectoryWatch();
  std::shared_ptr<FileEventSource> startPolling(double interval);
  Task weakEvaluation();
  void evaluate();
  bool waitsForItsTime(const WatchedFileIdentity& current, bool polling);
  void reopenFileSource();
  void dropFileSource();
  void deliver(Change change);

  OnChange onChange_;
  std::shared_ptr<CallbackScheduler> scheduler_;
  std::shared_ptr<FileEvents> events_;
  ReadIdentity readIdentity_;
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<Outbox> outbox_;

  std::mutex lock_;  // guards the three sources and stopped_
  std::shared_ptr<FileEventSource> fileSource_;
  std::shared_ptr<FileEventSource> dirSource_;
  std::shared_ptr<FileEventSource> pollTimer_;
  bool stopped_ = false;

  std::optional<WatchedFileIdentity> identity_;  // touched only on queue_
  std::optional<WatchedFileIdentity> halfMade_;  // a look deferred to the next one; only on queue_
};

std::string_view toString(FileWatcher::Change change);

}  // namespace quarn
