#include "Search/BoyerMooreSearcher.h"

#include <algorithm>
#include <utility>

#include "Search/BoyerMooreMatcher.h"

namespace quarn {

SearchStatus BoyerMooreSearcher::scan(const SearchQuery& query, DocumentByteReader& reader, int64_t from, int64_t to,
                                      const IsCancelled& isCancelled, const OnProgress& onProgress,
                                      const OnMatch& onMatch) const {
  const BoyerMooreMatcher matcher(query.bytes(), query.caseSensitive);
  const int64_t m = int64_t(matcher.pattern().size());
  if (m == 0) return SearchStatus::complete();
  const int64_t byteCount = reader.byteCount();
  const int64_t end = std::min(byteCount, to);
  const int64_t start = std::max<int64_t>(from, 0);
  if (end - start < m) return SearchStatus::complete();

  // A range shorter than a chunk gets a buffer its size: the canvas asks for every visible line.
  const int64_t bufferSize = std::max(2 * m - 1, std::min(chunkSize_, end - start));
  const int64_t step = bufferSize - (m - 1);
  Bytes buffer(static_cast<size_t>(bufferSize));

  int64_t pos = start;
  int64_t got = 0;
  // A neighbour inside the chunk is read from it; only those at its edges cost a read.
  auto isBoundary = [&](int64_t offset) {
    if (offset < 0 || offset >= byteCount) return true;
    if (offset >= pos && offset < pos + got) return !isWordByte(buffer[size_t(offset - pos)]);
    uint8_t byte = 0;
    if (reader.read(offset, std::span(&byte, 1)) != 1) return true;
    return !isWordByte(byte);
  };

  for (;; pos += step) {
    if (pos >= end) return SearchStatus::complete();
    if (isCancelled && isCancelled()) return SearchStatus::cancelled();
    const int64_t want = std::min(bufferSize, end - pos);
    got = std::clamp<int64_t>(reader.read(pos, std::span(buffer.data(), size_t(want))), 0, want);
    if (got < m) return got < want ? SearchStatus::unreadable(pos + got) : SearchStatus::complete();

    const std::span<const uint8_t> window(buffer.data(), size_t(got));
    for (size_t i = 0; (i = matcher.nextMatch(window, i)) != BoyerMooreMatcher::kNone; ++i) {
      const int64_t a = pos + int64_t(i);
      if (query.wholeWord && !(isBoundary(a - 1) && isBoundary(a + m))) continue;
      if (!onMatch(Match{{a, a + m}})) return SearchStatus::complete();
    }
    if (onProgress) onProgress(pos + got - start);
    if (got < want) return SearchStatus::unreadable(pos + got);
    if (want == end - pos) return SearchStatus::complete();
  }
}

MatchResult BoyerMooreSearcher::firstMatch(const SearchQuery& query, DocumentByteReader& reader, int64_t from,
                                           int64_t to, const IsCancelled& isCancelled) const {
  MatchResult result;
  result.status = scan(query, reader, from, to, isCancelled, {}, [&](const Match& match) {
    result.match = match;
    return false;
  });
  return result;
}

std::shared_ptr<Cancellable> BoyerMooreSearcher::allMatches(const SearchQuery& query,
                                                            std::shared_ptr<DocumentByteReader> reader, int64_t from,
                                                            int64_t to, int64_t batchSize, int64_t matchCap,
                                                            const Executor& queue, OnBatch onBatch,
                                                            OnProgress onProgress, OnComplete onComplete) const {
  auto token = std::make_shared<CancellationToken>();
  struct Callbacks {
    OnBatch onBatch;
    OnProgress onProgress;
    OnComplete onComplete;
  };
  auto callbacks =
      std::make_shared<const Callbacks>(Callbacks{std::move(onBatch), std::move(onProgress), std::move(onComplete)});
  const size_t batch = size_t(std::max<int64_t>(batchSize, 1));
  queue([searcher = *this, query, reader = std::move(reader), from, to, batch, matchCap, token, callbacks] {
    int64_t count = 0;
    std::vector<Match> pending;
    auto post = [&](std::vector<Match> matches) {
      if (callbacks->onBatch) {
        MainQueue::async([callbacks, matches = std::move(matches)] { callbacks->onBatch(matches); });
      }
    };
    const SearchStatus status = searcher.scan(
        query, *reader, from, to, [&] { return token->isCancelled(); },
        [&](int64_t scanned) {
          if (callbacks->onProgress) MainQueue::async([callbacks, scanned] { callbacks->onProgress(scanned); });
        },
        [&](const Match& match) {
          if (++count > matchCap) return true;
          pending.push_back(match);
          if (pending.size() >= batch) post(std::exchange(pending, {}));
          return true;
        });
    MainQueue::async([callbacks, pending = std::move(pending), count, status] {
      if (!pending.empty() && callbacks->onBatch) callbacks->onBatch(pending);
      if (callbacks->onComplete) callbacks->onComplete(count, status);
    });
  });
  return token;
}

}  // namespace quarn
