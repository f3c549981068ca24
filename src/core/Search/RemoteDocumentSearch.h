#pragma once
// Searches a remote document where its file lives: the document is cut into windows (4 MiB in the
// editor) and the host searches each in the file itself, so only match positions travel. Each
// window reaches the pattern's length minus one past its end, and a match counts only in the
// window it starts in, so none is lost or reported twice. The file as stored is searched, not
// unsaved edits; the find bar switches to a local search once the document is edited.
//
// A window the host could not search makes the result incomplete: after a time-out the scan goes
// on with the later windows, a closed connection ends it at once. Every operation runs on the
// instance's serial queue, and every main-queue delivery checks the token first.
#include <cstdint>
#include <memory>

#include "Search/DocumentSearch.h"
#include "Search/HostSearchable.h"
#include "platform/Dispatch.h"

namespace quarn {

class RemoteDocumentSearch final : public DocumentSearch, public std::enable_shared_from_this<RemoteDocumentSearch> {
 public:
  static constexpr int64_t kChunk = 4'194'304;

  // The mark's length is clamped to the file; the searchable bytes are the file's after it.
  // maxRanges is lowered only by tests.
  static std::shared_ptr<RemoteDocumentSearch> create(std::shared_ptr<HostSearchable> host, int64_t fileSize,
                                                      int64_t chunk, int64_t bomLength, int64_t maxRanges = kMaxRanges);

  std::shared_ptr<Cancellable> firstMatch(const SearchQuery& query, int64_t from, MatchCompletion completion) override;
  std::shared_ptr<Cancellable> lastMatch(const SearchQuery& query, int64_t before, MatchCompletion completion) override;
  // Reports no progress.
  std::shared_ptr<Cancellable> allMatches(const SearchQuery& query, OnBatch onBatch, OnProgress onProgress,
                                          OnComplete onComplete) override;
  std::shared_ptr<Cancellable> allRanges(const SearchQuery& query, RangesCompletion completion) override;
  // Always none: the host cannot answer synchronously.
  std::optional<std::vector<Match>> matchesInWindow(const SearchQuery& query, ByteRange window) override;

  const std::shared_ptr<HostSearchable> host;
  const int64_t byteCount;
  const int64_t chunk;
  const int64_t bomLength;
  const int64_t maxRanges;

 private:
  RemoteDocumentSearch(std::shared_ptr<HostSearchable> host, int64_t fileSize, int64_t chunk, int64_t bomLength,
                       int64_t maxRanges);

  // Runs the work on the queue while this object exists, else whenGone.
  void enqueue(std::function<void(const RemoteDocumentSearch&)> work, std::function<void()> whenGone);
  // Document range [lo, hi) window by window; onMatch returns false to stop.
  SearchStatus scan(const SearchQuery& query, int64_t lo, int64_t hi, const CancellationToken& token,
                    const std::function<bool(const Match&)>& onMatch) const;
  MatchResult lastMatch(const SearchQuery& query, int64_t lo, int64_t hi, const CancellationToken& token) const;

  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace quarn
