#include "Search/LocalDocumentSearch.h"

#include <algorithm>

namespace quarn {

namespace {

void globalQueue(Task task) { GlobalQueue::async(std::move(task)); }

}  // namespace

LocalDocumentSearch::LocalDocumentSearch(BoyerMooreSearcher searcher, ReaderFunction reader, int64_t maxRanges)
    : searcher(searcher), reader(std::move(reader)), maxRanges(maxRanges) {}

std::shared_ptr<Cancellable> LocalDocumentSearch::navigate(
    const SearchQuery& query, MatchCompletion completion,
    std::function<MatchResult(DocumentByteReader&, const CancellationToken&)> find) {
  auto token = std::make_shared<CancellationToken>();
  auto deliver = [token, completion = std::move(completion)](MatchResult result) {
    MainQueue::async([token, completion, result = std::move(result)] {
      if (!token->isCancelled() && completion) completion(result);
    });
  };
  std::shared_ptr<DocumentByteReader> bytes = currentReader();
  if (!bytes || query.pattern.empty()) {
    deliver(MatchResult{});
    return token;
  }
  if (!queue_) queue_ = std::make_shared<SerialQueue>(queueLabel(".localSearch"));
  queue_->async([bytes, token, find = std::move(find), deliver, keepAlive = queue_] {
    if (token->isCancelled()) return;
    deliver(find(*bytes, *token));
  });
  return token;
}

std::shared_ptr<Cancellable> LocalDocumentSearch::firstMatch(const SearchQuery& query, int64_t from,
                                                             MatchCompletion completion) {
  return navigate(query, std::move(completion),
                  [searcher = searcher, query, from](DocumentByteReader& bytes, const CancellationToken& token) {
                    auto cancelled = [&] { return token.isCancelled(); };
                    const int64_t end = bytes.byteCount();
                    // The wrap-around pass: every match starting at or after `from` was already
                    // looked for, so it ends where the first pass began.
                    return withWrapAround(searcher.firstMatch(query, bytes, from, end, cancelled), [&] {
                      const int64_t start = std::clamp<int64_t>(from, 0, end);
                      const int64_t m = int64_t(query.pattern.size());
                      return searcher.firstMatch(query, bytes, 0, std::min(end, start + m - 1), cancelled);
                    });
                  });
}

std::shared_ptr<Cancellable> LocalDocumentSearch::lastMatch(const SearchQuery& query, int64_t before,
                                                            MatchCompletion completion) {
  return navigate(query, std::move(completion),
                  [searcher = searcher, query, before](DocumentByteReader& bytes, const CancellationToken& token) {
                    const int64_t end = bytes.byteCount();
                    const int64_t hi = std::clamp<int64_t>(before, 0, end);
                    // Wrapping around: every match ending at or before `before` was already looked
                    // for, so only those ending after it remain.
                    return withWrapAround(lastMatch(searcher, query, bytes, 0, hi, token), [&] {
                      const int64_t m = int64_t(query.pattern.size());
                      return lastMatch(searcher, query, bytes, std::max<int64_t>(hi - m + 1, 0), end, token);
                    });
                  });
}

MatchResult LocalDocumentSearch::lastMatch(const BoyerMooreSearcher& searcher, const SearchQuery& query,
                                           DocumentByteReader& reader, int64_t lo, int64_t hi,
                                           const CancellationToken& token) {
  MatchResult result;
  const int64_t m = int64_t(query.pattern.size());
  if (m == 0) return result;
  const int64_t window = std::max(2 * m - 1, searcher.chunkSize());
  int64_t end = std::min(reader.byteCount(), hi);
  for (;;) {
    if (end - lo < m) return result;
    if (token.isCancelled()) return MatchResult{std::nullopt, SearchStatus::cancelled()};
    const int64_t raw = end - window;
    const int64_t start = std::max(raw, lo);
    std::optional<Match> last;
    SearchStatus status = searcher.scan(
        query, reader, start, end, [&] { return token.isCancelled(); }, {},
        [&](const Match& match) {
          last = match;
          return true;
        });
    result.status = SearchStatus::combined(result.status, status);
    if (status.kind() == SearchStatus::Kind::cancelled) return result;
    if (last) {
      result.match = last;
      return result;
    }
    if (raw <= lo) return result;
    end = start + m - 1;
  }
}

std::shared_ptr<Cancellable> LocalDocumentSearch::allMatches(const SearchQuery& query, OnBatch onBatch,
                                                             OnProgress onProgress, OnComplete onComplete) {
  std::shared_ptr<DocumentByteReader> bytes = currentReader();
  if (!bytes) {
    if (onComplete) onComplete(0, SearchStatus::complete());
    return std::make_shared<CancellationToken>();
  }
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
        auto [ranges, status] = collector.take(searcher.scan(
            query, *bytes, 0, bytes->byteCount(), [&] { return token->isCancelled(); }, {},
            [&](const Match& match) { return collector.add(match); }));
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
  const int64_t pad = int64_t(query.pattern.size()) - 1;
  const int64_t lo = std::max<int64_t>(std::clamp<int64_t>(window.lower, 0, byteCount) - pad, 0);
  const int64_t hi = std::min(std::clamp<int64_t>(window.upper, 0, byteCount) + pad, byteCount);
  if (lo >= hi) return found;
  searcher.scan(query, *bytes, lo, hi, {}, {}, [&](const Match& match) {
    if (match.range.lower < window.upper && window.lower < match.range.upper) found.push_back(match);
    return true;
  });
  return found;
}

}  // namespace quarn
