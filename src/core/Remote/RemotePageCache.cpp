#include "Remote/RemotePageCache.h"

#include <algorithm>

namespace quarn {

RemotePageCache::Page RemotePageCache::page(int64_t index, const std::function<Page()>& fetch) {
  {
    std::lock_guard lock(lock_);
    if (auto it = pages_.find(index); it != pages_.end()) {
      touch(index);
      return it->second;
    }
  }
  Page fetched = fetch();
  if (!fetched) return nullptr;
  std::lock_guard lock(lock_);
  pages_[index] = fetched;
  touch(index);
  while (pages_.size() > maxPages_ && !lru_.empty()) {
    pages_.erase(lru_.front());
    lru_.erase(lru_.begin());
  }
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

}  // namespace quarn
