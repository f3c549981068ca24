/*
 * Searches the bytes handed out by the reader function, in the background for everything but a
 * window query, which scans on the calling thread. Each operation fetches its reader before any
 * work is queued and keeps to that one until the end, so the offsets of a result belong to a
 * single reader. First and last match share navigate(), which adds the queue, the token and the
 * delivery, and differ in the function that finds the match. The token works at both ends: scans
 * poll it to stop early, and navigate() and allRanges() ask it again on the main queue before they
 * call back.
 */
#include "Search/LocalDocumentSearch.h"

#include <algorithm>
#include <optional>

#include "platform/OrderedParallel.h"

namespace quarn {

namespace {

void globalQueue(Task task) { GlobalQueue::async(std::move(task)); }

}  // namespace

LocalDocumentSearch::LocalDocumentSearch(BoyerMooreSearcher searcher, ReaderFunction reader, int64_t maxRanges)
    : searcher(searcher), reader(std::move(reader)), maxRanges(maxRanges) {}

std::shared_ptr<Cancellable> LocalDocumentSearch::navigate(
    const SearchQuery& query, MatchCompletion completion,
    std::function<MatchResult(const std::shared_ptr<DocumentByteReader>&, const std::shared_ptr<CancellationToken>&)>
        find) {
  auto token = std::make_shared<CancellationToken>();
  // Asked on the main queue and not when posting, so a cancel made there after the result was
  // posted still keeps the completion from being called.
  auto deliver = [token, completion = std::move(completion)](MatchResult result) {
    MainQueue::async([token, completion, result = std::move(result)] {
      if (!token->isCancelled() && completion) completion(result);
    });
  };
  std::shared_ptr<DocumentByteReader> bytes = currentReader();
  if (!bytes || query.pattern.empty()) {
    // Even this immediate answer goes through the main queue, so the completion never runs inside
    // the caller's own call.
    deliver(MatchResult{});
    return token;
  }
  // Created on first use and then shared, so navigations of this object run one after another. The
  // task holds the queue too, which keeps it alive if this object goes first.
  if (!queue_) queue_ = std::make_shared<SerialQueue>(queueLabel(".localSearch"));
  queue_->async([bytes, token, find = std::move(find), deliver, keepAlive = queue_] {
    // A search cancelled while it waited in the queue ends without reading a byte.
    if (token->isCancelled()) return;
    deliver(find(bytes, token));
  });
  return token;
}

std::shared_ptr<Cancellable> LocalDocumentSearch::firstMatch(const SearchQuery& query, int64_t from,
                                                             MatchCompletion completion) {
  return navigate(query, std::move(completion),
                  [searcher = searcher, query, from](const std::shared_ptr<DocumentByteReader>& bytes,
                                                     const std::shared_ptr<CancellationToken>& token) {
                    auto cancelled = [&] { return token->isCancelled(); };
                    const int64_t end = bytes->byteCount();
                    // The wrap-around pass: every match starting at or after `from` was already
                    // looked for, so it ends where the first pass began.
                    return withWrapAround(searcher.firstMatch(query, bytes, from, end, cancelled), [&] {
                      const int64_t start = std::clamp<int64_t>(from, 0, end);
                      const int64_t m = int64_t(query.pattern.size());
                      // With `from` 10 and a pattern of 3 bytes this scans up to 12: the last
                      // match that fits starts at 9, just before the first pass began.
                      return searcher.firstMatch(query, bytes, 0, std::min(end, start + m - 1), cancelled);
                    });
                  });
}

std::shared_ptr<Cancellable> LocalDocumentSearch::lastMatch(const SearchQuery& query, int64_t before,
                                                            MatchCompletion completion) {
  return navigate(query, std::move(completion),
                  [searcher = searcher, query, before](const std::shared_ptr<DocumentByteReader>& bytes,
                                                       const std::shared_ptr<CancellationToken>& token) {
                    const int64_t end = bytes->byteCount();
                    const int64_t hi = std::clamp<int64_t>(before, 0, end);
                    // Wrapping around: every match ending at or before `before` was already looked
                    // for, so only those ending after it remain.
                    return withWrapAround(lastMatch(searcher, query, bytes, 0, hi, token), [&] {
                      const int64_t m = int64_t(query.pattern.size());
                      // With `hi` 10 and a pattern of 3 bytes this starts at 8, where the earliest
                      // match ends at 11, the first end the first pass did not cover.
                      return lastMatch(searcher, query, bytes, std::max<int64_t>(hi - m + 1, 0), end, token);
                    });
                  });
}

// Works backwards from `hi` in overlapping windows. They are scanned in parallel but judged in
// order from the end, so the first window judged to hold a match holds the last match of the
// range.
MatchResult LocalDocumentSearch::lastMatch(const BoyerMooreSearcher& searcher, const SearchQuery& query,
                                           const std::shared_ptr<DocumentByteReader>& reader, int64_t lo, int64_t hi,
                                           const std::shared_ptr<const CancellationToken>& token) {
  MatchResult result;
  const int64_t m = int64_t(query.pattern.size());
  if (m == 0) return result;
  // At least 2m − 1 bytes, so the stride below is at least m and never zero: a pattern of 5 with
  // chunks of 4 gives a window of 9 and a stride of 5.
  const int64_t window = std::max(2 * m - 1, searcher.chunkSize());
  const int64_t end = std::min(reader->byteCount(), hi);
  if (end - lo < m) return result;
  // Window k ends `stride` bytes before window k − 1, so that a match crossing a window's start is
  // found whole in the next window; the last window reaches lo.
  const int64_t stride = window - (m - 1);
  // Rounded up so that the last window reaches `lo`. For 0 to 25 with a window of 10 and a pattern
  // of 3, the stride is 8 and 15 bytes lie beyond the first window, giving 22 / 8 + 1 = 3 windows:
  // 15 to 25, 7 to 17 and 0 to 9.
  const int64_t beyond = end - window - lo;
  const size_t windows = size_t(beyond <= 0 ? 1 : (beyond + stride - 1) / stride + 1);
  // The windows already run in parallel, so each one is scanned on a single thread.
  const BoyerMooreSearcher oneThread(searcher.chunkSize(), 1);
  struct Scanned {
    std::optional<Match> last;
    SearchStatus status = SearchStatus::complete();
  };
  OrderedParallelOptions options;
  options.threads = searcher.threads();
  options.ahead = size_t(2 * searcher.threads());
  options.abandon = [token] { return token->isCancelled(); };
  // Windows no longer needed may still be read after the answer is known; their threads hold what
  // they read.
  options.waitForHelpers = false;
  bool ended = false;
  const size_t judged = runOrderedParallel<Scanned, int>(
      windows, options,
      [oneThread, query, reader, token, end, window, stride, lo](size_t k, Scanned& into, int&) {
        const int64_t windowEnd = end - int64_t(k) * stride;
        // Cleared first, so that a window without a match cannot show one left from an earlier use
        // of the slot.
        into.last.reset();
        into.status = oneThread.scan(
            query, *reader, std::max(windowEnd - window, lo), windowEnd, [&] { return token->isCancelled(); }, {},
            [&](const Match& match) {
              // Matches arrive in increasing order, so overwriting leaves the window's last one.
              into.last = match;
              return true;
            });
      },
      [&](size_t, Scanned& scanned) {
        // Combined over all windows judged, so trouble in a window nearer the end still shows in
        // the status when an earlier window supplies the match.
        result.status = SearchStatus::combined(result.status, scanned.status);
        if (scanned.status.kind() == SearchStatus::Kind::cancelled) {
          ended = true;
          return false;
        }
        result.match = scanned.last;
        ended = scanned.last.has_value();
        return !ended;
      },
      [&] { return token->isCancelled(); });
  // `ended` marks the stops decided while judging. Stopping short without it means cancellation
  // came between windows, and finding nothing so far must not pass for a finished search.
  if (!ended && judged < windows) return MatchResult{std::nullopt, SearchStatus::cancelled()};
  return result;
}

std::shared_ptr<Cancellable> LocalDocumentSearch::allMatches(const SearchQuery& query, OnBatch onBatch,
                                                             OnProgress onProgress, OnComplete onComplete) {
  std::shared_ptr<DocumentByteReader> bytes = currentReader();
  if (!bytes) {
    if (onComplete) onComplete(0, SearchStatus::complete());
    return std::make_shared<CancellationToken>();
  }
  // Taken before the call below, which moves the reader away; arguments have no fixed order of
  // evaluation.
  const int64_t end = bytes->byteCount();
  return searcher.allMatches(query, std::move(bytes), 0, end, kBatchSize, kMatchCap, globalQueue, std::move(onBatch),
                             std::move(onProgress), std::move(onComplete));
}

std::shared_ptr<Cancellable> LocalDocumentSearch::allRanges(const SearchQuery& query, RangesCompletion completion) {
  auto token = std::make_shared<CancellationToken>();
  std::shared_ptr<DocumentByteReader> bytes = currentReader();
  if (!bytes) {
    if (completion) completion({}, SearchStatus::complete());
    return token;
  }
  // Collected on the worker and handed over once: nothing crosses to the main queue per match.
  GlobalQueue::async(
      [searcher = searcher, maxRanges = maxRanges, query, bytes, token, completion = std::move(completion)] {
        RangeCollector collector(maxRanges);
        // When the collector refuses a match the scan stops but reports itself complete; take()
        // runs after it and puts the failure in its place.
        auto [ranges, status] = collector.take(searcher.scan(
            query, bytes, 0, bytes->byteCount(), [&] { return token->isCancelled(); }, {},
            [&](const Match& match) { return collector.add(match); }));
        // Mutable, so that the ranges, possibly millions, are moved into the completion and not
        // copied.
        MainQueue::async([token, completion, ranges = std::move(ranges), status = std::move(status)]() mutable {
          if (!token->isCancelled() && completion) completion(std::move(ranges), status);
        });
      });
  return token;
}

std::optional<std::vector<Match>> LocalDocumentSearch::matchesInWindow(const SearchQuery& query, ByteRange window) {
  std::vector<Match> found;
  std::shared_ptr<DocumentByteReader> bytes = currentReader();
  if (!bytes || query.pattern.empty()) return found;
  const int64_t byteCount = bytes->byteCount();
  // A match may overlap the window by a single byte. For a window of 100 to 200 and a pattern of 4
  // the scan covers 97 to 203, which takes in matches starting at 97 and at 199.
  const int64_t pad = int64_t(query.pattern.size()) - 1;
  const int64_t lo = std::max<int64_t>(std::clamp<int64_t>(window.lower, 0, byteCount) - pad, 0);
  const int64_t hi = std::min(std::clamp<int64_t>(window.upper, 0, byteCount) + pad, byteCount);
  if (lo >= hi) return found;
  // Runs to its end before returning, with no way to cancel; an empty list therefore means no
  // match, not that the answer is unavailable.
  searcher.scan(query, *bytes, lo, hi, {}, {}, [&](const Match& match) {
    if (match.range.lower < window.upper && window.lower < match.range.upper) found.push_back(match);
    return true;
  });
  return found;
}

}  // namespace quarn
