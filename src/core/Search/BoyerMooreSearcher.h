#pragma once
// Scans a range of a document for a literal through a DocumentByteReader in chunks, each thread
// reusing one buffer. Consecutive chunks overlap by the pattern's length minus one: a match across
// a chunk's end is found whole in the next chunk, and matches are reported once each, in
// increasing order, overlapping ones included. A range of several chunks is scanned on several
// threads, a bounded number of chunks ahead, and its matches are still reported in order, as the
// scan of one thread would report them. A read that comes up short before the range's end (a file
// truncated on disk) ends the scan as failed, never as if the document ended there.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/CancellationToken.h"
#include "Model/DocumentByteReader.h"
#include "Search/SearchQuery.h"
#include "Search/SearchStatus.h"
#include "platform/Dispatch.h"
#include "platform/OrderedParallel.h"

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
  explicit BoyerMooreSearcher(int64_t chunkSize = kChunkSize, int threads = defaultScanThreads())
      : chunkSize_(std::max<int64_t>(chunkSize, 1)), threads_(std::max(threads, 1)) {}
  int64_t chunkSize() const { return chunkSize_; }
  int threads() const { return threads_; }

  // Returns when the scan has ended; the three functions are called on the calling thread, the
  // reader is read from several. A negative start counts as 0 and an end beyond the document as
  // its end; whole-word neighbours are judged anywhere in the document, also outside the range.
  // Cancellation is asked before each chunk is handed on. The status is complete also when onMatch
  // stopped the scan.
  SearchStatus scan(const SearchQuery& query, DocumentByteReader& reader, int64_t from, int64_t to,
                    const IsCancelled& isCancelled, const OnProgress& onProgress, const OnMatch& onMatch) const;
  // The same; the threads reading ahead hold the reader, so the scan returns as soon as its result
  // is known (onMatch stopped it, a read failed, cancelled), while reads of chunks it no longer
  // needs may still be finishing.
  SearchStatus scan(const SearchQuery& query, std::shared_ptr<DocumentByteReader> reader, int64_t from, int64_t to,
                    const IsCancelled& isCancelled, const OnProgress& onProgress, const OnMatch& onMatch) const;

  MatchResult firstMatch(const SearchQuery& query, DocumentByteReader& reader, int64_t from, int64_t to,
                         const IsCancelled& isCancelled) const;
  MatchResult firstMatch(const SearchQuery& query, std::shared_ptr<DocumentByteReader> reader, int64_t from,
                         int64_t to, const IsCancelled& isCancelled) const;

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
  int threads_;
};

}  // namespace quarn
