/*
 * Keeps fetched pages by index up to a fixed count and gives up the least recently used ones
 * first, sparing pages read again while it can. A read is answered from the held pages or runs the
 * caller's fetch; a warm claims missing pages and hands one task for each to the caller's
 * dispatcher, and a finished task posts the ready callback to the main queue. One lock guards
 * pages, order and claims; the callback and its generation have their own, in an object that
 * posted notifications hold weakly.
 */
#include "Remote/RemotePageCache.h"

#include <algorithm>

#include "platform/Dispatch.h"

namespace quarn {

RemotePageCache::Page RemotePageCache::page(int64_t index, const Fetch& fetch) {
  {
    std::lock_guard lock(lock_);
    if (auto it = pages_.find(index); it != pages_.end()) {
      touch(index);
      readAgain_.insert(index);
      return it->second;
    }
  }
  // Runs without the lock, so held pages stay readable during a slow fetch. Two readers missing
  // the same page may both fetch it, and the later result replaces the earlier. A null result is
  // not stored, so the next read tries again.
  Page fetched = fetch();
  if (!fetched) return nullptr;
  std::lock_guard lock(lock_);
  pages_[index] = fetched;
  touch(index);
  while (pages_.size() > maxPages_) dropOneBesides(index);
  return fetched;
}

bool RemotePageCache::contains(int64_t index) const {
  std::lock_guard lock(lock_);
  return pages_.contains(index);
}

void RemotePageCache::touch(int64_t index) {
  lru_.erase(std::remove(lru_.begin(), lru_.end(), index), lru_.end());
  lru_.push_back(index);
}

// With the order 3, 5, 8, page 8 just stored and 3 read again, 5 goes although 3 is older. Were 5
// read again too, the second search would take 3.
void RemotePageCache::dropOneBesides(int64_t kept) {
  auto victim = std::find_if(lru_.begin(), lru_.end(),
                             [&](int64_t index) { return index != kept && !readAgain_.contains(index); });
  if (victim == lru_.end()) {
    victim = std::find_if(lru_.begin(), lru_.end(), [&](int64_t index) { return index != kept; });
  }
  if (victim == lru_.end()) return;
  pages_.erase(*victim);
  readAgain_.erase(*victim);
  lru_.erase(victim);
}

// With pages of 65536, a total of 150000 and only page 1 held, asking for 60000 to 200000 gives
// 60000 to 65536 and 131072 to 150000. Neighbouring missing pages merge into one range.
std::vector<ByteRange> RemotePageCache::pendingRanges(ByteRange in, int64_t totalBytes, int64_t pageSize) const {
  const int64_t lower = std::max<int64_t>(in.lower, 0);
  const int64_t upper = std::min(in.upper, totalBytes);
  if (lower >= upper) return {};
  std::vector<ByteRange> pending;
  std::lock_guard lock(lock_);
  for (int64_t index = lower / pageSize, last = (upper - 1) / pageSize; index <= last; ++index) {
    if (pages_.contains(index)) continue;
    const int64_t pageStart = index * pageSize;
    const ByteRange part{std::max(lower, pageStart), std::min(upper, pageStart + pageSize)};
    if (!pending.empty() && pending.back().upper == part.lower) {
      pending.back().upper = part.upper;
    } else {
      pending.push_back(part);
    }
  }
  return pending;
}

void RemotePageCache::warm(ByteRange in, int64_t totalBytes, int64_t pageSize, size_t limit, std::weak_ptr<void> owner,
                           std::function<void(int64_t)> fetchAndKeep, const Dispatch& dispatch) {
  const int64_t lower = std::max<int64_t>(in.lower, 0);
  const int64_t upper = std::min(in.upper, totalBytes);
  if (lower >= upper) return;
  std::vector<int64_t> claimed;
  {
    std::lock_guard lock(lock_);
    const ByteRange asked{lower, upper};
    // A range asked for again moves to the back instead of filling a second place and pushing out
    // another.
    std::erase(wanted_, asked);
    wanted_.push_back(asked);
    if (wanted_.size() > kWantedRanges) wanted_.pop_front();
    for (int64_t index = lower / pageSize, last = (upper - 1) / pageSize; index <= last && claimed.size() < limit;
         ++index) {
      // A claim lasts until the task finishes or is dropped, so overlapping warms do not queue a
      // page twice. Only new claims count towards the limit.
      if (pages_.contains(index) || !warming_.insert(index).second) continue;
      claimed.push_back(index);
    }
  }
  auto fetch = std::make_shared<const std::function<void(int64_t)>>(std::move(fetchAndKeep));
  for (int64_t index : claimed) {
    // The tasks hold the owner weakly; while it lives, so does this cache.
    auto task = [this, owner, fetch, index] {
      auto alive = owner.lock();
      if (!alive) return;
      (*fetch)(index);
      warmed(index);
    };
    auto wanted = [this, owner, index, pageSize] {
      auto alive = owner.lock();
      return alive && isWanted(index, pageSize);
    };
    // Without giving the claim back, a dropped page could not be warmed again.
    auto dropped = [this, owner, index] {
      if (auto alive = owner.lock()) unclaim(index);
    };
    dispatch(std::move(task), std::move(wanted), std::move(dropped));
  }
}

bool RemotePageCache::isWanted(int64_t index, int64_t pageSize) const {
  const int64_t start = index * pageSize, end = start + pageSize;
  std::lock_guard lock(lock_);
  return std::any_of(wanted_.begin(), wanted_.end(), [&](const ByteRange& range) {
    // The margin is the range's own length, at least one page: for 0 to 65536 with pages of that
    // size, page 1 is still wanted and page 2, starting at 131072, is not.
    const int64_t near = std::max(range.count(), pageSize);
    return start < range.upper + near && range.lower - near < end;
  });
}

void RemotePageCache::unclaim(int64_t index) {
  std::lock_guard lock(lock_);
  warming_.erase(index);
}

void RemotePageCache::warmed(int64_t index) {
  {
    std::lock_guard lock(lock_);
    warming_.erase(index);
    // A view asked for it and will read it when told.
    if (pages_.contains(index)) readAgain_.insert(index);
  }
  uint64_t generation;
  {
    std::lock_guard lock(binding_->lock);
    generation = binding_->generation;
  }
  MainQueue::async([weakBinding = std::weak_ptr<ReadyBinding>(binding_), generation] {
    auto binding = weakBinding.lock();
    if (!binding) return;
    std::function<void()> callback;
    {
      std::lock_guard lock(binding->lock);
      // A callback set after this was queued has raised the generation, so the old notification
      // calls nothing.
      if (binding->generation == generation) callback = binding->callback;
    }
    // Called with the lock released, so the callback may itself replace the callback without
    // deadlock.
    if (callback) callback();
  });
}

std::function<void()> RemotePageCache::onReady() const {
  std::lock_guard lock(binding_->lock);
  return binding_->callback;
}

void RemotePageCache::setOnReady(std::function<void()> callback) {
  std::lock_guard lock(binding_->lock);
  binding_->callback = std::move(callback);
  ++binding_->generation;
}

}  // namespace quarn
