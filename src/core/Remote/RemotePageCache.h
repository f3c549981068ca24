#pragma once
// The pages of a remote file held in memory for readers on any thread, and what the views wait
// for: the pages being fetched because a view asked for them, and the callback that tells the
// views on the main queue when such a page's fetch has ended. The lock covers only the tables: a
// page missing from them is fetched without it, so two readers missing the same page both fetch
// it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Model/ByteRange.h"

namespace quarn {

class RemotePageCache {
 public:
  using Page = std::shared_ptr<const Bytes>;
  using Fetch = std::function<Page()>;

  explicit RemotePageCache(size_t maxPages) : maxPages_(maxPages) {}

  // The page from the table, or fetched and kept; nothing when the fetch gives nothing. Beyond the
  // limit the least recently used page that was read only once goes first: a scan through the
  // whole file (the line index, a search) reads each page once and must not push out the pages the
  // views read again and again, which would then be fetched again on every repaint. Only when
  // every page was read again does the least recently used of them go.
  Page page(int64_t index, const Fetch& fetch);
  bool contains(int64_t index) const;

  // The parts of [in) within the file's `totalBytes` whose pages of `pageSize` are not held,
  // adjacent parts merged, ascending.
  std::vector<ByteRange> pendingRanges(ByteRange in, int64_t totalBytes, int64_t pageSize) const;
  // Fetches for the views, through `dispatch`, the pages of [in) (within the file) that are
  // neither held nor already being fetched, at most `limit` of them: `fetchAndKeep` gets each
  // (through page), as long as `owner`, which holds this cache, lives. When a fetch has ended, with
  // or without its page, the views hear of it on the main queue (through the callback set then)
  // and ask again. A fetch whose turn comes when its page is no longer near what the views asked
  // for last (they scrolled on) is dropped unrun, and the views are not told.
  using Dispatch = std::function<void(std::function<void()> fetch, std::function<bool()> wanted,
                                      std::function<void()> dropped)>;
  void warm(ByteRange in, int64_t totalBytes, int64_t pageSize, size_t limit, std::weak_ptr<void> owner,
            std::function<void(int64_t index)> fetchAndKeep, const Dispatch& dispatch);
  // The page is near one of the last ranges the views asked for: within that range's length of it,
  // or a page, whichever is more. Several ranges are kept, as one frame of an edited document asks
  // for each stretch of the file it shows.
  bool isWanted(int64_t index, int64_t pageSize) const;
  static constexpr size_t kWantedRanges = 8;

  std::function<void()> onReady() const;
  // Notices queued before the change are dropped.
  void setOnReady(std::function<void()> callback);

 private:
  struct ReadyBinding {
    std::mutex lock;
    std::function<void()> callback;
    uint64_t generation = 0;
  };

  void touch(int64_t index);
  void dropOneBesides(int64_t kept);
  // The fetch of a claimed page has ended.
  void warmed(int64_t index);
  // The fetch of a claimed page was dropped.
  void unclaim(int64_t index);

  const size_t maxPages_;
  mutable std::mutex lock_;
  std::unordered_map<int64_t, Page> pages_;
  std::vector<int64_t> lru_;  // least recently used first
  // Held pages read again since they were fetched, or fetched because a view asked for them.
  std::unordered_set<int64_t> readAgain_;
  std::set<int64_t> warming_;
  // What the views asked for last, the latest last, each range once.
  std::deque<ByteRange> wanted_;
  // Held weakly by queued notices, so none outlives the cache's owner.
  const std::shared_ptr<ReadyBinding> binding_ = std::make_shared<ReadyBinding>();
};

}  // namespace quarn
