#pragma once
// The one way the find bar and the canvas search a document, locally over a snapshot of its bytes
// or on the remote host that holds its file. Offsets are document offsets (after a byte-order
// mark). Every asynchronous operation returns a Cancellable at once and reports on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Model/ByteRange.h"
#include "Model/CancellationToken.h"
#include "Search/SearchQuery.h"
#include "Search/SearchStatus.h"

namespace quarn {

class DocumentSearch {
 public:
  // All-matches keeps at most this many matches and counts the rest.
  static constexpr int64_t kMatchCap = 1'000'000;
  static constexpr int64_t kBatchSize = 512;
  // All-ranges stops collecting past this many: one byte in a multi-gigabyte file would otherwise
  // build billions of ranges. Every comma of a 100 MB table still fits.
  static constexpr int64_t kMaxRanges = 16'777'216;
  static constexpr const char* kTooManyMatchesMessage =
      "Too many matches to replace at once (more than 16,777,216). Narrow the search.";

  using MatchCompletion = std::function<void(const MatchResult&)>;
  using OnBatch = std::function<void(const std::vector<Match>&)>;
  using OnProgress = std::function<void(int64_t)>;
  using OnComplete = std::function<void(int64_t, const SearchStatus&)>;
  using RangesCompletion = std::function<void(std::vector<ByteRange>, const SearchStatus&)>;

  virtual ~DocumentSearch() = default;

  // The first match starting at or after `from`, else (wrapping around) the document's first.
  // A cancelled search never calls its completion.
  virtual std::shared_ptr<Cancellable> firstMatch(const SearchQuery& query, int64_t from,
                                                  MatchCompletion completion) = 0;
  // The last match ending at or before `before`, else (wrapping around) the document's last.
  virtual std::shared_ptr<Cancellable> lastMatch(const SearchQuery& query, int64_t before,
                                                 MatchCompletion completion) = 0;
  // Every match of the document: at most kMatchCap delivered in batches, and the true total.
  virtual std::shared_ptr<Cancellable> allMatches(const SearchQuery& query, OnBatch onBatch, OnProgress onProgress,
                                                  OnComplete onComplete) = 0;
  // Every match's range in one array, in document order, up to kMaxRanges (past it: no ranges and
  // a failed status). Never delivered once cancelled, so a partial list cannot be mistaken for all.
  virtual std::shared_ptr<Cancellable> allRanges(const SearchQuery& query, RangesCompletion completion) = 0;
  // Synchronous: the matches overlapping the window, or none when this search cannot answer at once.
  virtual std::optional<std::vector<Match>> matchesInWindow(const SearchQuery& query, ByteRange window) = 0;
};

// What both searches share. The wrap-around: the first pass's result, or when that found nothing
// and was neither cancelled nor cut off from its host, the second pass's, with the worse status.
MatchResult withWrapAround(MatchResult firstPass, const std::function<MatchResult()>& wrapPass);

// The ranges of all-ranges up to a limit; past it they are dropped and the status says why.
class RangeCollector {
 public:
  explicit RangeCollector(int64_t limit) : limit_(limit) {}
  // False once the limit is passed: the scan should stop.
  bool add(const Match& match);
  // The ranges and how the collection ended, given how the scan ended.
  std::pair<std::vector<ByteRange>, SearchStatus> take(SearchStatus scanned);

 private:
  int64_t limit_;
  bool tooMany_ = false;
  std::vector<ByteRange> ranges_;
};

}  // namespace quarn
