#include "Search/BoyerMooreSearcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "Search/BoyerMooreMatcher.h"
#include "platform/OrderedParallel.h"

namespace quarn {

namespace {

// Scans the grid of chunks that start at `start` and lie `step` bytes apart, chunk by chunk, each in
// a buffer of `bufferSize` bytes; consecutive chunks overlap by the pattern's length minus one.
class ChunkGrid {
 public:
  ChunkGrid(const SearchQuery& query, const BoyerMooreMatcher& matcher, DocumentByteReader& reader, int64_t start,
            int64_t end, int64_t bufferSize)
      : query_(query),
        matcher_(matcher),
        reader_(reader),
        m_(int64_t(matcher.pattern().size())),
        byteCount_(reader.byteCount()),
        start_(start),
        end_(end),
        bufferSize_(bufferSize),
        step_(bufferSize - (m_ - 1)) {}

  int64_t chunkStart(size_t chunk) const { return start_ + int64_t(chunk) * step_; }
  int64_t bufferSize() const { return bufferSize_; }
  // Chunks until the one that reaches the end.
  size_t chunkCount() const {
    const int64_t short_ = end_ - bufferSize_ - start_;
    return size_t(short_ <= 0 ? 1 : (short_ + step_ - 1) / step_ + 1);
  }

  // How a chunk was read: the bytes asked for and those that came.
  struct Read {
    int64_t want = 0;
    int64_t got = 0;
  };

  // Reads the chunk into the buffer and calls found(a) for every accepted match start, in order,
  // until found returns false.
  template <class Found>
  Read scan(size_t chunk, Bytes& buffer, Found&& found) const {
    if (int64_t(buffer.size()) < bufferSize_) buffer.resize(size_t(bufferSize_));
    const int64_t pos = chunkStart(chunk);
    Read read;
    read.want = std::min(bufferSize_, end_ - pos);
    read.got = std::clamp<int64_t>(reader_.read(pos, std::span(buffer.data(), size_t(read.want))), 0, read.want);
    if (read.got < m_) return read;
    // A neighbour inside the chunk is read from it; only those at its edges cost a read.
    auto isBoundary = [&](int64_t offset) {
      if (offset < 0 || offset >= byteCount_) return true;
      if (offset >= pos && offset < pos + read.got) return !isWordByte(buffer[size_t(offset - pos)]);
      uint8_t byte = 0;
      if (reader_.read(offset, std::span(&byte, 1)) != 1) return true;
      return !isWordByte(byte);
    };
    const std::span<const uint8_t> window(buffer.data(), size_t(read.got));
    for (size_t i = 0; (i = matcher_.nextMatch(window, i)) != BoyerMooreMatcher::kNone; ++i) {
      const int64_t a = pos + int64_t(i);
      if (query_.wholeWord && !(isBoundary(a - 1) && isBoundary(a + m_))) continue;
      if (!found(a)) break;
    }
    return read;
  }

  // After a chunk's matches: its progress, then how the scan ends there, or nothing to go on.
  std::optional<SearchStatus> after(size_t chunk, const Read& read,
                                    const BoyerMooreSearcher::OnProgress& onProgress) const {
    const int64_t pos = chunkStart(chunk);
    if (read.got < m_) return read.got < read.want ? SearchStatus::unreadable(pos + read.got) : SearchStatus::complete();
    if (onProgress) onProgress(pos + read.got - start_);
    if (read.got < read.want) return SearchStatus::unreadable(pos + read.got);
    if (read.want == end_ - pos) return SearchStatus::complete();
    return std::nullopt;
  }

 private:
  const SearchQuery& query_;
  const BoyerMooreMatcher& matcher_;
  DocumentByteReader& reader_;
  const int64_t m_;
  const int64_t byteCount_;
  const int64_t start_;
  const int64_t end_;
  const int64_t bufferSize_;
  const int64_t step_;
};

// A chunk scanned ahead of its turn: its matches as distances from its start.
struct ScannedChunk {
  std::vector<uint32_t> matches;
  ChunkGrid::Read read;
};

// What the threads of one scan share. Each holds it, and so the reader, until its last chunk.
struct SharedScan {
  SharedScan(const SearchQuery& query, std::shared_ptr<DocumentByteReader> bytes, int64_t chunkSize, int64_t from,
             int64_t to)
      : query(query),
        matcher(query.bytes(), query.caseSensitive),
        reader(std::move(bytes)),
        m(int64_t(matcher.pattern().size())),
        end(std::min(reader->byteCount(), to)),
        start(std::max<int64_t>(from, 0)),
        // A range shorter than a chunk gets a buffer its size: the canvas asks for every visible line.
        grid(this->query, matcher, *reader, start, end, std::max(2 * m - 1, std::min(chunkSize, end - start))) {}

  const SearchQuery query;
  const BoyerMooreMatcher matcher;
  const std::shared_ptr<DocumentByteReader> reader;
  const int64_t m;
  const int64_t end;
  const int64_t start;
  const ChunkGrid grid;
};

// waitForHelpers: the caller holds the reader, so the scan returns only once no thread reads it.
SearchStatus scanWith(int64_t chunkSize, int threads, const SearchQuery& query,
                      std::shared_ptr<DocumentByteReader> reader, bool waitForHelpers, int64_t from, int64_t to,
                      const BoyerMooreSearcher::IsCancelled& isCancelled,
                      const BoyerMooreSearcher::OnProgress& onProgress, const BoyerMooreSearcher::OnMatch& onMatch) {
  if (query.pattern.empty()) return SearchStatus::complete();
  auto shared = std::make_shared<const SharedScan>(query, std::move(reader), chunkSize, from, to);
  const int64_t m = shared->m;
  if (shared->end - shared->start < m) return SearchStatus::complete();
  const ChunkGrid& grid = shared->grid;
  const size_t chunks = grid.chunkCount();

  if (threads < 2 || chunks < 2 || grid.bufferSize() > int64_t(UINT32_MAX)) {
    Bytes buffer;
    for (size_t chunk = 0;; ++chunk) {
      if (isCancelled && isCancelled()) return SearchStatus::cancelled();
      bool stopped = false;
      const ChunkGrid::Read read = grid.scan(chunk, buffer, [&](int64_t a) {
        stopped = !onMatch(Match{{a, a + m}});
        return !stopped;
      });
      if (stopped) return SearchStatus::complete();
      if (auto status = grid.after(chunk, read, onProgress)) return *status;
    }
  }

  // Chunks are scanned on several threads and their matches handed on in document order.
  std::optional<SearchStatus> outcome;
  OrderedParallelOptions options;
  options.threads = threads;
  options.ahead = size_t(4 * threads);
  options.waitForHelpers = waitForHelpers;
  runOrderedParallel<ScannedChunk, Bytes>(
      chunks, options,
      [shared](size_t chunk, ScannedChunk& into, Bytes& buffer) {
        into.matches.clear();
        const int64_t pos = shared->grid.chunkStart(chunk);
        into.read = shared->grid.scan(chunk, buffer, [&](int64_t a) {
          into.matches.push_back(uint32_t(a - pos));
          return true;
        });
      },
      [&](size_t chunk, ScannedChunk& scanned) {
        const int64_t pos = grid.chunkStart(chunk);
        for (uint32_t i : scanned.matches) {
          const int64_t a = pos + int64_t(i);
          if (!onMatch(Match{{a, a + m}})) {
            outcome = SearchStatus::complete();
            return false;
          }
        }
        outcome = grid.after(chunk, scanned.read, onProgress);
        return !outcome;
      },
      isCancelled);
  return outcome.value_or(SearchStatus::cancelled());
}

// A reader the caller holds for the whole scan.
std::shared_ptr<DocumentByteReader> borrowed(DocumentByteReader& reader) {
  return std::shared_ptr<DocumentByteReader>(std::shared_ptr<void>(), &reader);
}

}  // namespace

SearchStatus BoyerMooreSearcher::scan(const SearchQuery& query, DocumentByteReader& reader, int64_t from, int64_t to,
                                      const IsCancelled& isCancelled, const OnProgress& onProgress,
                                      const OnMatch& onMatch) const {
  return scanWith(chunkSize_, threads_, query, borrowed(reader), true, from, to, isCancelled, onProgress, onMatch);
}

SearchStatus BoyerMooreSearcher::scan(const SearchQuery& query, std::shared_ptr<DocumentByteReader> reader,
                                      int64_t from, int64_t to, const IsCancelled& isCancelled,
                                      const OnProgress& onProgress, const OnMatch& onMatch) const {
  return scanWith(chunkSize_, threads_, query, std::move(reader), false, from, to, isCancelled, onProgress, onMatch);
}

MatchResult BoyerMooreSearcher::firstMatch(const SearchQuery& query, DocumentByteReader& reader, int64_t from,
                                           int64_t to, const IsCancelled& isCancelled) const {
  return firstMatch(query, borrowed(reader), from, to, isCancelled);
}

MatchResult BoyerMooreSearcher::firstMatch(const SearchQuery& query, std::shared_ptr<DocumentByteReader> reader,
                                           int64_t from, int64_t to, const IsCancelled& isCancelled) const {
  // A borrowed reader has no owner to share: its scan waits for its threads.
  const bool owned = reader.use_count() > 0;
  MatchResult result;
  result.status = scanWith(chunkSize_, threads_, query, std::move(reader), !owned, from, to, isCancelled, {},
                           [&](const Match& match) {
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
        query, reader, from, to, [&] { return token->isCancelled(); },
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
