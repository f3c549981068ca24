#pragma once
// Kernel notifications about a file or a folder, and repeating timers, each delivering a handler
// on a serial queue. A source whose handler is already waiting on its queue is not queued again,
// so a burst of events costs one handler run, never a growing queue; a handler that has started
// sees every change made before it started, and a later change queues it again.
#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/Dispatch.h"

namespace quarn {

class FileEventSource {
 public:
  virtual ~FileEventSource() = default;
  // Sources are created suspended; events that arrive before resume() are delivered then.
  virtual void resume() = 0;
  // Idempotent. No handler starts once it returns (one already running finishes), and the
  // source's descriptors are released.
  virtual void cancel() = 0;
};

class FileEvents {
 public:
  virtual ~FileEvents() = default;

  // Fires when the file the path leads to now (symbolic links followed) is written, grows or
  // shrinks, changes attributes or link count, is deleted or renamed, or its volume goes away.
  // The source stays with that file, not with the path. Empty when the file cannot be watched.
  virtual std::unique_ptr<FileEventSource> watchFile(const std::filesystem::path& path,
                                                     std::shared_ptr<SerialQueue> queue, Task handler) = 0;
  // Fires when entries of the folder are created, removed or renamed, and when the folder itself
  // is deleted, renamed or unmounted (after which it never fires again). Empty when the folder
  // cannot be watched.
  virtual std::unique_ptr<FileEventSource> watchFolder(const std::filesystem::path& path,
                                                       std::shared_ptr<SerialQueue> queue, Task handler) = 0;
  // Fires every interval, the first time one interval after resume(); expirations missed while
  // the handler waits are merged. Empty when the interval is not positive.
  virtual std::unique_ptr<FileEventSource> repeatingTimer(std::chrono::nanoseconds interval,
                                                          std::shared_ptr<SerialQueue> queue, Task handler) = 0;

  // inotify and timerfd, served by one monitor thread for the whole process. One inotify
  // instance serves every source, because the per-user number of instances is small.
  static std::shared_ptr<FileEvents> system();
};

}  // namespace quarn
