/*
 * Answers find requests by having a host search a file window by window. The asynchronous
 * operations copy the query, make a token, queue their work through enqueue and return the token
 * at once; results come back through deliver. The walk forwards is scan, the walk backwards the
 * private lastMatch. Both count in document offsets, which begin after the mark, so they add
 * bomLength to what they ask the host and take it off what it reports. Windows are searched on the
 * serial queue, and the token is the only state shared with the caller while an operation runs.
 */
#include "Search/RemoteDocumentSearch.h"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

// The failure is dereferenced last, so a status that is neither finished, timed out nor closed
// must carry one.
SearchStatus windowStatus(const HostSearchStatus& status) {
  if (status.isFinished()) return SearchStatus::complete();
  if (status.timedOut()) return SearchStatus::failed(SearchStatus::kHostDidNotAnswerMessage);
  if (status.connectionClosed()) return SearchStatus::failed(SearchStatus::kConnectionClosedMessage);
  return SearchStatus::hostFailed(*status.failure);
}

// Tells a closed connection by its message, so windowStatus must go on using the same constant for
// it.
bool connectionClosed(const SearchStatus& status) { return status.message() == SearchStatus::kConnectionClosedMessage; }

// Delivers on the main queue unless the token has been cancelled by then.
template <class Function>
void deliver(const std::shared_ptr<CancellationToken>& token, Function&& function) {
  // Mutable, so that a function such as the one in allRanges can move its captured results out
  // when it runs.
  MainQueue::async([token, function = std::forward<Function>(function)]() mutable {
    if (!token->isCancelled()) function();
  });
}

}  // namespace

// The object must be owned by a shared_ptr, because enqueue calls weak_from_this. The constructor
// is private, which rules out make_shared.
std::shared_ptr<RemoteDocumentSearch> RemoteDocumentSearch::create(std::shared_ptr<HostSearchable> host,
                                                                   int64_t fileSize, int64_t chunk, int64_t bomLength,
                                                                   int64_t maxRanges) {
  return std::shared_ptr<RemoteDocumentSearch>(
      new RemoteDocumentSearch(std::move(host), fileSize, chunk, bomLength, maxRanges));
}

// The initialisers read the parameters, not the members of the same name, so byteCount repeats the
// clamp of bomLength. A file of 2 bytes with a mark length of 3 gets bomLength 2 and byteCount 0.
// A chunk below 1 becomes 1, since scan would not advance with 0.
RemoteDocumentSearch::RemoteDocumentSearch(std::shared_ptr<HostSearchable> host, int64_t fileSize, int64_t chunk,
                                           int64_t bomLength, int64_t maxRanges)
    : host(std::move(host)),
      byteCount(std::max<int64_t>(fileSize - std::clamp<int64_t>(bomLength, 0, std::max<int64_t>(fileSize, 0)), 0)),
      chunk(std::max<int64_t>(chunk, 1)),
      bomLength(std::clamp<int64_t>(bomLength, 0, std::max<int64_t>(fileSize, 0))),
      maxRanges(maxRanges),
      queue_(std::make_shared<SerialQueue>(queueLabel(".remoteSearch"))) {}

void RemoteDocumentSearch::enqueue(std::function<void(const RemoteDocumentSearch&)> work,
                                   std::function<void()> whenGone) {
  // The block holds the object weakly, so work still waiting when the search is released is not
  // run. It holds the queue itself, which therefore outlives the object until the block is done.
  queue_->async([weak = weak_from_this(), work = std::move(work), whenGone = std::move(whenGone), keepAlive = queue_] {
    if (auto self = weak.lock()) {
      work(*self);
    } else if (whenGone) {
      whenGone();
    }
  });
}

SearchStatus RemoteDocumentSearch::scan(const SearchQuery& query, int64_t lo, int64_t hi,
                                        const CancellationToken& token,
                                        const std::function<bool(const Match&)>& onMatch) const {
  const int64_t m = int64_t(query.pattern.size());
  // An empty pattern or range counts as searched, without asking the host.
  if (m == 0 || lo >= hi) return SearchStatus::complete();
  SearchStatus status = SearchStatus::complete();
  bool stopped = false;
  for (int64_t pos = lo;;) {
    if (stopped) return status;
    if (token.isCancelled()) return SearchStatus::cancelled();
    // Written as pos plus a bounded step, so a very large chunk cannot overflow the sum. With lo
    // 0, hi 10, chunk 4 and a pattern of 3 bytes, the windows asked for are [0, 6), [4, 10) and
    // [8, 10).
    const int64_t chunkEnd = pos + std::min(hi - pos, chunk);
    const int64_t extra = std::min(hi - chunkEnd, m - 1);
    const ByteRange window{pos + bomLength, chunkEnd + extra + bomLength};
    // The callback borrows locals of this iteration, so the host has to make its calls before
    // search returns.
    const HostSearchStatus hostStatus = host->search(query, window, [&](ByteRange found) {
      if (token.isCancelled() || found.lower < window.lower || found.upper > window.upper) return;
      if (found.lower >= found.upper || stopped) return;
      const Match match{{found.lower - bomLength, found.upper - bomLength}};
      // A match starting past the window's own bytes is the next window's.
      if (match.range.lower >= chunkEnd) return;
      // This does not interrupt the host: the rest of the window's matches are ignored above, and
      // the loop ends before the next window.
      if (!onMatch(match)) stopped = true;
    });
    const SearchStatus windowEnd = windowStatus(hostStatus);
    if (connectionClosed(windowEnd)) return windowEnd;
    status = SearchStatus::combined(status, windowEnd);
    pos = chunkEnd;
    // A cancel during the last window made the callback drop matches, so the scan must not be
    // reported as complete.
    if (chunkEnd >= hi) return token.isCancelled() ? SearchStatus::cancelled() : status;
  }
}

MatchResult RemoteDocumentSearch::lastMatch(const SearchQuery& query, int64_t lo, int64_t hi,
                                            const CancellationToken& token) const {
  MatchResult result;
  const int64_t m = int64_t(query.pattern.size());
  if (m == 0) return result;
  // Each step moves end back by window - (m - 1), which is at least m here. With a pattern of 3
  // bytes and a chunk of 1, a window of 1 would move end forwards by 1 for ever; the minimum of 5
  // moves it back by 3.
  const int64_t window = std::max(2 * m - 1, chunk);
  for (int64_t end = hi;;) {
    if (end - lo < m) return result;
    if (token.isCancelled()) return MatchResult{std::nullopt, SearchStatus::cancelled()};
    const int64_t raw = end - window;
    const int64_t start = std::max(raw, lo);
    const ByteRange asked{start + bomLength, end + bomLength};
    std::optional<Match> best;
    // Matches may come in any order.
    const HostSearchStatus hostStatus = host->search(query, asked, [&](ByteRange found) {
      if (token.isCancelled() || found.lower < asked.lower || found.upper > asked.upper) return;
      if (found.lower >= found.upper) return;
      const Match match{{found.lower - bomLength, found.upper - bomLength}};
      if (!best || match.range.lower > best->range.lower) best = match;
    });
    // The callback ignores matches once cancelled, so best may be missing or not the last one.
    if (token.isCancelled()) return MatchResult{std::nullopt, SearchStatus::cancelled()};
    const SearchStatus windowEnd = windowStatus(hostStatus);
    result.status = connectionClosed(windowEnd) ? windowEnd : SearchStatus::combined(result.status, windowEnd);
    // The status goes along with the match: if a window nearer the end could not be searched, a
    // later match may exist there.
    if (best) {
      result.match = best;
      return result;
    }
    // When raw is at or below lo, this window already began at lo and nothing is left.
    if (connectionClosed(windowEnd) || lo >= raw) return result;
    // A match starting just before this window can reach m - 1 bytes into it, so the next window
    // ends there.
    end = start + m - 1;
  }
}

std::shared_ptr<Cancellable> RemoteDocumentSearch::firstMatch(const SearchQuery& query, int64_t from,
                                                              MatchCompletion completion) {
  auto token = std::make_shared<CancellationToken>();
  const int64_t start = std::clamp<int64_t>(from, 0, byteCount);
  // No whenGone is given: if the search is released before the work starts, the completion is not
  // called.
  enqueue(
      [query, start, token, completion = std::move(completion)](const RemoteDocumentSearch& self) {
        auto record = [](MatchResult& result) {
          return [&result](const Match& match) {
            result.match = match;
            return false;
          };
        };
        MatchResult result;
        result.status = self.scan(query, start, self.byteCount, *token, record(result));
        // Wrapping around: only matches starting before `from` are left to look for.
        result = withWrapAround(result, [&] {
          MatchResult wrapped;
          const int64_t m = int64_t(query.pattern.size());
          // With start 100 and a pattern of 5 bytes the range ends at 104, so the last match it
          // can hold starts at 99.
          wrapped.status = self.scan(query, 0, std::min(self.byteCount, start + m - 1), *token, record(wrapped));
          return wrapped;
        });
        deliver(token, [completion, result] {
          if (completion) completion(result);
        });
      },
      {});
  return token;
}

std::shared_ptr<Cancellable> RemoteDocumentSearch::lastMatch(const SearchQuery& query, int64_t before,
                                                             MatchCompletion completion) {
  auto token = std::make_shared<CancellationToken>();
  const int64_t hi = std::clamp<int64_t>(before, 0, byteCount);
  enqueue(
      [query, hi, token, completion = std::move(completion)](const RemoteDocumentSearch& self) {
        // Wrapping around: only matches ending after `before` are left to look for.
        const MatchResult result = withWrapAround(self.lastMatch(query, 0, hi, *token), [&] {
          const int64_t m = int64_t(query.pattern.size());
          // With hi 100 and a pattern of 5 bytes the range starts at 96, so the first match it can
          // hold ends at 101.
          return self.lastMatch(query, std::max<int64_t>(hi - m + 1, 0), self.byteCount, *token);
        });
        deliver(token, [completion, result] {
          if (completion) completion(result);
        });
      },
      {});
  return token;
}

std::shared_ptr<Cancellable> RemoteDocumentSearch::allMatches(const SearchQuery& query, OnBatch onBatch,
                                                              OnProgress onProgress, OnComplete onComplete) {
  auto token = std::make_shared<CancellationToken>();
  // Shared, because several deliveries use the handlers, and the whenGone function needs the
  // completion too.
  auto batches = std::make_shared<const OnBatch>(std::move(onBatch));
  auto complete = std::make_shared<const OnComplete>(std::move(onComplete));
  enqueue(
      [query, token, batches, complete](const RemoteDocumentSearch& self) {
        int64_t count = 0;
        std::vector<Match> pending;
        const SearchStatus status = self.scan(query, 0, self.byteCount, *token, [&](const Match& match) {
          // Past the cap matches are still counted but no longer handed over, so the final count
          // can exceed the matches delivered.
          if (++count > kMatchCap) return true;
          pending.push_back(match);
          if (int64_t(pending.size()) >= kBatchSize) {
            deliver(token, [batches, batch = std::exchange(pending, {})] {
              if (*batches) (*batches)(batch);
            });
          }
          return true;
        });
        deliver(token, [token, batches, complete, pending = std::move(pending), count, status] {
          if (!pending.empty() && *batches) (*batches)(pending);
          // The batch handler just called may have cancelled, so the token is checked again.
          if (!token->isCancelled() && *complete) (*complete)(count, status);
        });
      },
      [token, complete] {
        // A search released before its turn still ends the operation with a cancelled status,
        // unless the caller cancelled it first.
        deliver(token, [complete] {
          if (*complete) (*complete)(0, SearchStatus::cancelled());
        });
      });
  return token;
}

std::shared_ptr<Cancellable> RemoteDocumentSearch::allRanges(const SearchQuery& query, RangesCompletion completion) {
  auto token = std::make_shared<CancellationToken>();
  auto done = std::make_shared<const RangesCompletion>(std::move(completion));
  enqueue(
      [query, token, done](const RemoteDocumentSearch& self) {
        RangeCollector collector(self.maxRanges);
        // The scan is an argument of take, so it has finished filling the collector before take
        // runs. The collector can end it early by returning false from add.
        auto [ranges, status] = collector.take(
            self.scan(query, 0, self.byteCount, *token, [&](const Match& match) { return collector.add(match); }));
        deliver(token, [done, ranges = std::move(ranges), status = std::move(status)]() mutable {
          if (*done) (*done)(std::move(ranges), status);
        });
      },
      [token, done] {
        deliver(token, [done] {
          if (*done) (*done)({}, SearchStatus::cancelled());
        });
      });
  return token;
}

std::optional<std::vector<Match>> RemoteDocumentSearch::matchesInWindow(const SearchQuery&, ByteRange) {
  return std::nullopt;
}

}  // namespace quarn
