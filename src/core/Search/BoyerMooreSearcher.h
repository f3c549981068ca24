#pragma once
// Scans a range of a document for a literal through a DocumentByteReader, one chunk at a time in
// one reused buffer, so memory stays at one chunk whatever the document's size. Consecutive
// chunks overlap by the pattern's length minus one: a match across a chunk's end is found whole in
// the next chunk, and matches are reported once each, in increasing order, overlapping ones
// included. A read that comes up short before the range's end (a file truncated on disk) ends the
// scan as failed, never as if the document ended there.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/CancellationToken.h"
#include "Model/DocumentByteReader.h"
#include "Search/SearchQuery.h"
#include "Search/SearchStatus.h"
#include "platform/Dispatch.h"

namespace quarn {

class BoyerMooreSearcher {
 public:
  static constexpr int64_t kChunkSize = 1'048'576;

  using IsCancelled = std::function<bool()>;
  // Bytes scanned so far, counted from the range's clamped start.
  using OnProgress = std::function<void(int64_t)>;
  // True to go on.
  using OnMatch = std::function<bool(const Match&)>;
  using OnBatch = std::function<void(const std::vector<Match>&)>;
  // The number of matches found (also those beyond the cap) and how the scan ended.
  using OnComplete = std::function<void(int64_t, const SearchStatus&)>;
  // Runs a task on the queue the scan was given.
  using Executor = std::function<void(Task)>;

  // Tests pass tiny chunks so that a few bytes cross every boundary.
  explicit BoyerMooreSearcher(int64_t chunkSize = kChunkSize) : chunkSize_(std::max<int64_t>(chunkSize, 1)) {}
  int64_t chunkSize() const { return chunkSize_; }

  // Synchronous on the calling thread. A negative start counts as 0 and an end beyond the document
  // as its end; whole-word neighbours are judged anywhere in the document, also outside the range.
  // The status is complete also when onMatch stopped the scan.
  SearchStatus scan(const SearchQuery& query, DocumentByteReader& reader, int64_t from, int64_t to,
                    const IsCancelled& isCancelled, const OnProgress& onProgress, const OnMatch& onMatch) const;

  MatchResult firstMatch(const SearchQuery& query, DocumentByteReader& reader, int64_t from, int64_t to,
                         const IsCancelled& isCancelled) const;

  // Scans on the queue and reports on the main queue, in order: progress and batches of at most
  // batchSize as the chunks go, then the last batch and the completion. At most matchCap matches
  // are delivered; the completion counts all of them. These main-queue calls do not consult the
  // token: after cancel() the last batch and the completion still come, the status saying so.
  std::shared_ptr<Cancellable> allMatches(const SearchQuery& query, std::shared_ptr<DocumentByteReader> reader,
                                          int64_t from, int64_t to, int64_t batchSize, int64_t matchCap,
                                          const Executor& queue, OnBatch onBatch, OnProgress onProgress,
                                          OnComplete onComplete) const;

 private:
  int64_t chunkSize_;
};

}  // namespace quarn
