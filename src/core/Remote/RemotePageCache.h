#pragma once
// The pages of a remote file held in memory, most recently used kept, for readers on any thread.
// The lock covers only the table: a page missing from it is fetched without the lock, so two
// readers missing the same page both fetch it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Model/ByteRange.h"

namespace quarn {

class RemotePageCache {
 public:
  using Page = std::shared_ptr<const Bytes>;

  explicit RemotePageCache(size_t maxPages) : maxPages_(maxPages) {}

  // The page from the table, or fetched and kept (the least recently used dropped beyond the
  // limit); nothing when the fetch gives nothing.
  Page page(int64_t index, const std::function<Page()>& fetch);
  bool contains(int64_t index) const;

 private:
  void touch(int64_t index);

  const size_t maxPages_;
  mutable std::mutex lock_;
  std::unordered_map<int64_t, Page> pages_;
  std::vector<int64_t> lru_;  // least recently used first
};

}  // namespace quarn
