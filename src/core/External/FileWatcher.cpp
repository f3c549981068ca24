#include "External/FileWatcher.h"

#include <cmath>

namespace quarn {

std::string_view toString(FileWatcher::Change change) {
  switch (change) {
    case FileWatcher::Change::inPlace: return "inPlace";
    case FileWatcher::Change::replaced: return "replaced";
    case FileWatcher::Change::deleted: return "deleted";
  }
  return "";
}

// The reports posted but not yet run, so that a report like the last one waiting is merged.
struct FileWatcher::Outbox {
  std::mutex mutex;
  size_t waiting = 0;
  Change last = Change::inPlace;
};

FileWatcher::FileWatcher(Private, std::filesystem::path url, OnChange onChange,
                         std::shared_ptr<CallbackScheduler> scheduler, std::shared_ptr<FileEvents> events,
                         ReadIdentity readIdentity)
    : url(std::move(url)),
      onChange_(std::move(onChange)),
      scheduler_(std::move(scheduler)),
      events_(std::move(events)),
      readIdentity_(std::move(readIdentity)),
      queue_(std::make_shared<SerialQueue>(queueLabel(".filewatch"))),
      outbox_(std::make_shared<Outbox>()) {}

std::shared_ptr<FileWatcher> FileWatcher::create(std::filesystem::path url, double pollInterval, OnChange onChange,
                                                 std::shared_ptr<CallbackScheduler> scheduler,
                                                 std::shared_ptr<FileEvents> events, ReadIdentity readIdentity) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(url, error);
  if (!error) url = absolute.lexically_normal();
  if (!readIdentity) readIdentity = WatchedFileIdentity::of;
  auto identity = readIdentity(url);
  if (!identity) return nullptr;
  if (!scheduler) scheduler = std::make_shared<MainQueueScheduler>();
  if (!events) events = FileEvents::system();
  auto watcher = std::make_shared<FileWatcher>(Private{}, std::move(url), std::move(onChange), std::move(scheduler),
                                               std::move(events), std::move(readIdentity));
  watcher->identity_ = identity;
  std::shared_ptr<FileEventSource> file, folder, timer;
  {
    std::lock_guard lock(watcher->lock_);
    file = watcher->fileSource_ = watcher->startFileWatch();
    folder = watcher->dirSource_ = watcher->startDirectoryWatch();
    timer = watcher->pollTimer_ = watcher->startPolling(pollInterval);
  }
  for (auto& source : {file, folder, timer}) {
    if (source) source->resume();
  }
  return watcher;
}

FileWatcher::~FileWatcher() { cancel(); }

Task FileWatcher::weakEvaluation() {
  return [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->evaluate();
  };
}

std::shared_ptr<FileEventSource> FileWatcher::startFileWatch() {
  if (stopped_) return nullptr;
  return events_->watchFile(url, queue_, weakEvaluation());
}

std::shared_ptr<FileEventSource> FileWatcher::startDirectoryWatch() {
  if (stopped_) return nullptr;
  return events_->watchFolder(url.parent_path(), queue_, weakEvaluation());
}

std::shared_ptr<FileEventSource> FileWatcher::startPolling(double interval) {
  if (stopped_ || !std::isfinite(interval) || interval <= 0) return nullptr;
  auto nanoseconds = std::chrono::nanoseconds(std::llround(std::min(interval, 1e9) * 1e9));
  return events_->repeatingTimer(std::max(nanoseconds, std::chrono::nanoseconds(1)), queue_, weakEvaluation());
}

void FileWatcher::evaluate() {
  bool polling;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    polling = pollTimer_ != nullptr;
  }
  auto current = readIdentity_(url);
  auto verdict = FileChangeClassifier::classify(identity_, current);
  if (verdict == FileChangeClassifier::Verdict::modified && waitsForItsTime(*current, polling)) return;
  halfMade_.reset();
  switch (verdict) {
    case FileChangeClassifier::Verdict::unchanged: return;
    case FileChangeClassifier::Verdict::modified:
      identity_ = current;
      deliver(Change::inPlace);
      return;
    case FileChangeClassifier::Verdict::appeared:
    case FileChangeClassifier::Verdict::replaced:
      identity_ = current;
      reopenFileSource();
      deliver(Change::replaced);
      return;
    case FileChangeClassifier::Verdict::deleted:
      identity_ = std::nullopt;
      dropFileSource();
      deliver(Change::deleted);
      return;
  }
}

// Truncating sets the new size before the new modification time, and a status read between the
// two sees the size move alone: reported at once, the same truncation would be reported again
// when its time lands. Such a look waits for the next one (the poll's at the latest). The same
// state seen twice is a change in its own right (a time put back, two writes within one clock
// tick) and is reported then. Without a poll there may be no next look, so nothing waits.
bool FileWatcher::waitsForItsTime(const WatchedFileIdentity& current, bool polling) {
  bool sizeMovedAlone = current.size != identity_->size && current.mtimeSeconds == identity_->mtimeSeconds &&
                        current.mtimeNanoseconds == identity_->mtimeNanoseconds;
  if (!polling || !sizeMovedAlone || current == halfMade_) return false;
  halfMade_ = current;
  return true;
}

// The old source follows the file that left the path; the path now names another one.
void FileWatcher::reopenFileSource() {
  std::shared_ptr<FileEventSource> old, fresh;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    old = std::move(fileSource_);
    fresh = fileSource_ = startFileWatch();
  }
  if (old) old->cancel();
  if (fresh) fresh->resume();
}

void FileWatcher::dropFileSource() {
  std::shared_ptr<FileEventSource> old;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    old = std::move(fileSource_);
  }
  if (old) old->cancel();
}

void FileWatcher::deliver(Change change) {
  // Posting under the lock: once cancel() has returned nothing more is posted.
  std::lock_guard lock(lock_);
  if (stopped_) return;
  {
    std::lock_guard waiting(outbox_->mutex);
    if (outbox_->waiting > 0 && outbox_->last == change) return;
    ++outbox_->waiting;
    outbox_->last = change;
  }
  scheduler_->schedule([outbox = outbox_, onChange = onChange_, change] {
    {
      std::lock_guard waiting(outbox->mutex);
      --outbox->waiting;
    }
    if (onChange) onChange(change);
  });
}

void FileWatcher::cancel() {
  std::shared_ptr<FileEventSource> file, folder, timer;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    stopped_ = true;
    file = std::move(fileSource_);
    folder = std::move(dirSource_);
    timer = std::move(pollTimer_);
  }
  for (auto& source : {file, folder, timer}) {
    if (source) source->cancel();
  }
}

}  // namespace quarn
