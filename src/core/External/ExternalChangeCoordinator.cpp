/*
 * Ties one file watcher at a time to a callback and a weakly held storage. A report passes through
 * the handler made in watch(), which checks that its watch is still the current one, puts the
 * storage into safe mode for an in-place change, and then calls onExternalChange. Because stop()
 * clears that callback, it has to be set again before the next watch().
 */
#include "External/ExternalChangeCoordinator.h"

namespace quarn {

struct ExternalChangeCoordinator::Shared {
  ExternalChangeCoordinator* owner;
  int64_t generation = 0;
};

ExternalChangeCoordinator::ExternalChangeCoordinator(std::shared_ptr<CallbackScheduler> scheduler,
                                                     std::shared_ptr<FileEvents> events)
    : shared_(std::make_shared<Shared>(Shared{this})), scheduler_(std::move(scheduler)), events_(std::move(events)) {}

ExternalChangeCoordinator::~ExternalChangeCoordinator() {
  if (watcher_) watcher_->cancel();
}

void ExternalChangeCoordinator::watch(const std::filesystem::path& url,
                                      const std::shared_ptr<CrashSafeFallbackStorage>& provider, double pollInterval) {
  // Cancelling does not take back a report already posted to the scheduler; the new number makes
  // the handler drop it.
  int64_t generation = ++shared_->generation;
  if (watcher_) watcher_->cancel();
  watcher_.reset();
  // Posted reports can outlive the coordinator. Its destruction releases the only lasting
  // reference to Shared, so the lock fails and owner is not followed.
  std::weak_ptr<Shared> weakShared = shared_;
  std::weak_ptr<CrashSafeFallbackStorage> weakProvider = provider;
  watcher_ = FileWatcher::create(
      url, pollInterval,
      [weakShared, weakProvider, generation](FileWatcher::Change change) {
        auto shared = weakShared.lock();
        if (!shared || shared->generation != generation) return;  // from a watch given up since
        if (change == FileWatcher::Change::inPlace) {
          if (auto storage = weakProvider.lock()) storage->enterSafeMode();
        }
        // A copy: the callback may stop or destroy the coordinator.
        auto callback = shared->owner->onExternalChange;
        if (callback) callback(change);
      },
      scheduler_, events_);
}

void ExternalChangeCoordinator::stop() {
  ++shared_->generation;
  if (watcher_) watcher_->cancel();
  watcher_.reset();
  onExternalChange = nullptr;
}

}  // namespace quarn
