#pragma once
// The bytes of a file the agent holds open on a host. Pages of 64 KiB are fetched on demand with
// `readRange` and the 64 most recently used are kept; every read fetches the next page ahead, and
// views that warm pending rows hear on the main queue when their pages have arrived. Nobody waits
// for a warm or a read ahead: they run on the host's own few threads (AgentTransport::warms), the
// newest first, and a warm of a page the views no longer show is dropped, so a read someone waits
// for never queues on the link behind a flood of them. A reader that may not wait
// (HostWait::WithoutWaiting) gets only the pages held. The agent
// does the heavy work where the file lives: the line index and search are streamed from it, and a
// save sends only the plan. Nothing here reports an error: a page that cannot be fetched makes
// the read that needs it empty, and the views draw it as still loading. A page read from a file
// that is no longer the one opened is no page, and then no page comes any more
// (HostFileReplacement).
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Model/ContentProvider.h"
#include "Model/LineIndexBuilders.h"
#include "Model/ProgressiveByteSource.h"
#include "Remote/HostFileReplacement.h"
#include "Remote/HostFileSaving.h"
#include "Remote/RemotePageCache.h"
#include "Search/HostSearchable.h"

namespace quarn {

class AgentTransport;

class RemoteContentProvider final : public ContentProvider,
                                    public ProgressiveByteSource,
                                    public HostLineIndexing,
                                    public HostSearchable,
                                    public HostFileSaving,
                                    public HostFileReplacement,
                                    public OriginalByteAvailability,
                                    public std::enable_shared_from_this<RemoteContentProvider> {
 public:
  static constexpr int64_t kPageSize = 65'536;
  static constexpr size_t kMaxPages = 64;
  static constexpr const char* kStorageDescription = "Remote · host agent";

  // Over the file the agent opened: its handle, identity text and size from the `opened` answer.
  static std::shared_ptr<RemoteContentProvider> make(std::shared_ptr<AgentTransport> transport, int64_t handle,
                                                     std::string identity, int64_t totalBytes);

  // ContentProvider: a read succeeds whole or returns nothing.
  uint64_t byteCount() const override { return uint64_t(totalBytes); }
  Bytes bytes(UByteRange in) override;
  size_t read(uint64_t offset, std::span<uint8_t> into) override;
  std::string storageDescription() override { return kStorageDescription; }

  // ProgressiveByteSource. A warm fetches at most as many pages as the cache holds (more would only
  // evict each other); a failed fetch notifies like a successful one.
  std::vector<ByteRange> pendingRanges(ByteRange in) override;
  void warm(ByteRange range) override;
  std::function<void()> onReady() const override;
  // Notifications queued before the change are dropped.
  void setOnReady(std::function<void()> callback) override;

  // HostLineIndexing: the agent's index stream (its time limit restarts with every answer).
  std::optional<std::string> indexLines(const Progress& onProgress) override;
  // HostSearchable: the agent's search of the range; matches outside it are dropped. Finished only
  // when the agent said so; an answer that ends otherwise fails with kSearchEndedEarly.
  static constexpr const char* kSearchEndedEarly = "the host ended the search early";
  HostSearchStatus search(const SearchQuery& query, ByteRange in,
                          const std::function<void(ByteRange)>& onMatch) override;
  // HostFileReplacement: known from an agent that tells the identity of the file each page came
  // from, and from a page shorter than asked (the file shrank) whatever the agent.
  // OriginalByteAvailability: the file's pages not held cannot be read any more once it changed.
  bool originalBytesUnavailable() override { return isReplacedOnHost(); }

  // HostFileSaving.
  int64_t saveOnHost(const std::vector<SaveSegment>& plan, const std::string& path) override;
  void closeOnHost() override;

  const std::shared_ptr<AgentTransport> transport;
  const int64_t handle;
  const std::string identity;  // the file's identity on the host when it was opened
  const int64_t totalBytes;

 private:
  using Page = RemotePageCache::Page;

  RemoteContentProvider(std::shared_ptr<AgentTransport> transport, int64_t handle, std::string identity,
                        int64_t totalBytes);
  int64_t lastPageIndex() const { return (totalBytes - 1) / kPageSize; }
  // Copies [offset, end) out of the pages into `into`; false when a page cannot be had.
  bool copy(int64_t offset, int64_t end, uint8_t* into);
  Page page(int64_t index);
  Page fetch(int64_t index) const;
  void readAhead(int64_t after);

  RemotePageCache cache_{kMaxPages};
  std::mutex lock_;  // guards the one below; never held during a fetch
  std::set<int64_t> readingAhead_;
};

}  // namespace quarn
