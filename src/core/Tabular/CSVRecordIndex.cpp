#include "Tabular/CSVRecordIndex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Model/AppendOnlyBlocks.h"
#include "Model/LineStartBlocks.h"
#include "Rendering/FrozenRowSource.h"
#include "Tabular/CSVByteMasks.h"
#include "platform/Dispatch.h"
#include "platform/OrderedParallel.h"


namespace quarn {

struct CSVRecordIndex::Records {
  // A record block fills in a few milliseconds: waiting for one prepared on a busy pool would cost
  // more than allocating it here.
  LineStartBlocks starts{LineStartBlocks::Preparation::neverWait};
  // One bit per record whose line feed has been found: set when a carriage return precedes it.
  AppendOnlyBlocks<uint64_t> crlf{8192};
  size_t terminatorCount = 0;

  // Adds the terminator lengths (1 or 2) of the next records.
  void appendTerminators(std::span<const uint8_t> lengths) {
    size_t i = 0;
    while (i < lengths.size()) {
      const size_t word = terminatorCount / 64;
      size_t bit = terminatorCount % 64;
      uint64_t bits = bit ? crlf.at(word) : 0;
      // Eight lengths at a time: bit 1 of each byte says 2, gathered into one byte.
      for (; bit % 8 == 0 && bit < 64 && i + 8 <= lengths.size(); bit += 8, i += 8) {
        uint64_t eight;
        std::memcpy(&eight, lengths.data() + i, 8);
        bits |= (((eight >> 1) & 0x0101010101010101ull) * 0x0102040810204080ull >> 56) << bit;
      }
      for (; bit < 64 && i < lengths.size(); ++bit, ++i) bits |= uint64_t(lengths[i] == 2) << bit;
      crlf.write(word, std::span<const uint64_t>(&bits, 1));
      terminatorCount = word * 64 + bit;
    }
  }

  ByteRange range(size_t row, int64_t total) const {
    const int64_t start = starts[row];
    const int64_t end = row + 1 < starts.size() ? starts[row + 1] : total;
    const int64_t terminator = row < terminatorCount ? 1 + int64_t((crlf.at(row / 64) >> (row % 64)) & 1) : 0;
    return {start, std::max(end - terminator, start)};
  }

  // The ranges of rows first, first + 1, ... below `count` (0..<0 beyond), one per element of out.
  void ranges(int64_t first, std::span<ByteRange> out, size_t count, int64_t total) const {
    for (size_t i = 0; i < out.size(); ++i) {
      const int64_t row = first + int64_t(i);
      out[i] = row < 0 || row >= int64_t(count) ? ByteRange{0, 0} : range(size_t(row), total);
    }
  }
};

namespace {

CSVRecordIndex::Hold& scanHold() {
  static CSVRecordIndex::Hold hold;
  return hold;
}

// What one chunk hands to the next.
struct QuoteState {
  bool inQuotes = false;
  // The chunk ended inside quotes on a double quote that closes the quoted part unless the next
  // chunk begins with its twin.
  bool pendingQuote = false;
  bool hasPrevious = false;
  uint8_t previous = 0;
};

// Where a scan puts the marks of the bytes it passes (RecordTap::Marks), one word per 64 bytes;
// null when it makes none.
struct MarkWords {
  uint64_t* delimiters = nullptr;
  uint64_t* quotesOrHigh = nullptr;
};

// Finds the record ends in data[0, n) (document offset `base`): appends each terminator's length
// and each following start below `total`. The result is the same however the document is cut.
// With `marking`, the same loads of each window also give the marks of data[0, n) for a tap.
template <class Masks, bool marking>
__attribute__((always_inline)) inline void scanChunkWith(const uint8_t* data, size_t n, int64_t base, int64_t total,
                                                         uint8_t delimiter, QuoteState& state,
                                                         std::vector<int64_t>& starts,
                                                         std::vector<uint8_t>& terminators, const MarkWords& marks) {
  size_t resume = 0;
  if (state.pendingQuote) {
    state.pendingQuote = false;
    if (data[0] == '"') {
      state.inQuotes = true;
      resume = 1;
    }
  }
  // The byte before a position, -1 at the start of the document.
  auto before = [&](size_t at) __attribute__((always_inline)) -> int {
    return at > 0 ? int(data[at - 1]) : state.hasPrevious ? int(state.previous) : -1;
  };
  auto endRecord = [&](size_t p) __attribute__((always_inline)) {
    terminators.push_back(before(p) == '\r' ? 2 : 1);
    const int64_t next = base + int64_t(p) + 1;
    if (next < total) starts.push_back(next);
  };
  for (size_t window = 0; window < n; window += 64) {
    CSVByteMasks::Window masks;
    if (n - window >= 64) {
      Masks::at(data + window, delimiter, masks);
    } else {
      CSVByteMasks::tail(data + window, n - window, delimiter, masks);
    }
    if constexpr (marking) {
      marks.delimiters[window / 64] = masks.delimiters;
      marks.quotesOrHigh[window / 64] = masks.quotes | masks.high;
    }
    uint64_t lineFeeds = masks.lineFeeds;
    const uint64_t quotes = masks.quotes;
    if (!quotes && !state.inQuotes && resume <= window) {
      // No quote anywhere near: every line feed ends a record.
      for (; lineFeeds; lineFeeds &= lineFeeds - 1) endRecord(window + size_t(__builtin_ctzll(lineFeeds)));
      continue;
    }
    for (uint64_t mask = lineFeeds | quotes; mask;) {
      const size_t p = window + size_t(__builtin_ctzll(mask));
      mask &= mask - 1;
      if (p < resume) continue;
      if (state.inQuotes) {
        if (data[p] != '"') continue;  // a line feed inside quotes is content
        if (p + 1 == n) {
          state.inQuotes = false;
          state.pendingQuote = true;
        } else if (data[p + 1] == '"') {
          resume = p + 2;
        } else {
          state.inQuotes = false;
        }
      } else if (data[p] == '\n') {
        endRecord(p);
      } else {
        // A quote opens a quoted part only at the start of a field; outside quotes the byte
        // before a field's start is a delimiter or a line feed.
        const int previous = before(p);
        if (previous < 0 || previous == delimiter || previous == '\n') state.inQuotes = true;
      }
    }
  }
  state.previous = data[n - 1];
  state.hasPrevious = true;
}

#if defined(__x86_64__)
template <bool marking>
__attribute__((target("avx2"))) void scanChunkAVX2(const uint8_t* data, size_t n, int64_t base, int64_t total,
                                                   uint8_t delimiter, QuoteState& state, std::vector<int64_t>& starts,
                                                   std::vector<uint8_t>& terminators, const MarkWords& marks) {
  scanChunkWith<CSVByteMasks::AVX2, marking>(data, n, base, total, delimiter, state, starts, terminators, marks);
}
#endif

template <bool marking>
void scanChunkPortable(const uint8_t* data, size_t n, int64_t base, int64_t total, uint8_t delimiter,
                       QuoteState& state, std::vector<int64_t>& starts, std::vector<uint8_t>& terminators,
                       const MarkWords& marks) {
  scanChunkWith<CSVByteMasks::Portable, marking>(data, n, base, total, delimiter, state, starts, terminators, marks);
}

// With marks (their words for every 64 bytes of the data), fills them too.
void scanChunk(const uint8_t* data, size_t n, int64_t base, int64_t total, uint8_t delimiter, QuoteState& state,
               std::vector<int64_t>& starts, std::vector<uint8_t>& terminators, const MarkWords& marks = {}) {
  const bool marking = marks.delimiters != nullptr;
#if defined(__x86_64__)
  if (CSVByteMasks::haveAVX2()) {
    return marking ? scanChunkAVX2<true>(data, n, base, total, delimiter, state, starts, terminators, marks)
                   : scanChunkAVX2<false>(data, n, base, total, delimiter, state, starts, terminators, marks);
  }
#endif
  return marking ? scanChunkPortable<true>(data, n, base, total, delimiter, state, starts, terminators, marks)
                 : scanChunkPortable<false>(data, n, base, total, delimiter, state, starts, terminators, marks);
}

// The records ending in a chunk, from its line feeds as the scan found them: the start after each
// (those below `total`) and each terminator's length. The first began at `firstStart`, before the
// chunk as a rule; with firstStart < 0 it is left out. A chunk that ends the document ends its last
// record also without a line feed. At most `limit` ranges, each as Records::range gives it.
void recordsEndingIn(int64_t firstStart, std::span<const int64_t> starts, std::span<const uint8_t> terminators,
                     int64_t total, bool last, std::vector<ByteRange>& out, size_t limit = SIZE_MAX) {
  const size_t feeds = terminators.size();
  const size_t first = firstStart < 0 ? 1 : 0;
  const size_t count = first < feeds ? std::min(feeds - first, limit) : 0;
  // The last record of the document, when no line feed ends it.
  ByteRange tail{0, 0};
  bool tailed = false;
  if (last && count < limit) {
    if (feeds == 0) {
      tailed = firstStart >= 0 && firstStart < total;
      tail = {firstStart, total};
    } else if (feeds - 1 < starts.size()) {
      tailed = true;
      tail = {starts[feeds - 1], total};
    }
  }
  // Sized without clearing first: a reused vector is not filled with zeros it overwrites.
  out.resize(count + (tailed ? 1 : 0));
  ByteRange* into = out.data();
  size_t j = first;
  const size_t end = first + count;
  if (j == 0 && end > 0) {
    const int64_t lineFeed = starts.empty() ? total - 1 : starts[0] - 1;
    *into++ = {firstStart, std::max(lineFeed + 1 - int64_t(terminators[0]), firstStart)};
    ++j;
  }
  // Only a line feed that is the document's last byte has no start after it.
  for (const size_t withStart = std::min(end, starts.size()); j < withStart; ++j) {
    const int64_t start = starts[j - 1];
    *into++ = {start, std::max(starts[j] - int64_t(terminators[j]), start)};
  }
  for (; j < end; ++j) {
    const int64_t start = starts[j - 1];
    *into++ = {start, std::max(total - int64_t(terminators[j]), start)};
  }
  if (tailed) *into = tail;
}

// From inside quotes at data[0]: where the first line feed outside quotes lies in data[0, n), or -1
// when none does there or the bytes end on a quote whose twin may follow. As scanChunkWith reads.
int64_t firstEndFromInsideQuotes(const uint8_t* data, size_t n, uint8_t delimiter) {
  bool inQuotes = true;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    if (inQuotes) {
      if (b != '"') continue;
      if (i + 1 == n) return -1;
      if (data[i + 1] == '"') {
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (b == '\n') {
      return int64_t(i);
    } else if (b == '"' && (data[i - 1] == delimiter || data[i - 1] == '\n')) {
      inQuotes = true;  // i > 0: data[0] lies inside quotes
    }
  }
  return -1;
}

// A helper reads its chunk in pieces of this many bytes (a multiple of 64).
constexpr int64_t kReadPieceBytes = int64_t(256) << 10;

// The bytes of a chunk's start kept beside its records: enough to find where a quoted field the
// chunk began inside ends, most often.
constexpr size_t kChunkHeadBytes = 8192;

// Chunks are scanned on several threads, each as if it began outside quotes, as almost every chunk
// does, and taken in order; a chunk that really begins inside a quoted field is scanned again here
// from the state it has. Stops at a short read, leaving the rest to the one-chunk-at-a-time loop.
struct ParallelPass {
  DocumentByteReader& reader;
  int64_t totalBytes;
  int64_t chunkSize;
  uint8_t delimiter;
  int threads;
  std::function<bool()> cancelled;
  // Appends the records found so far to the index; false when it took no more (its memory bound).
  std::function<bool()> publish;
  // The open tap and its number, asked before each chunk.
  std::function<std::pair<std::shared_ptr<RecordTap>, uint64_t>()> tap;
  // Hands the chunk just found (its starts and terminators not yet published) to the tap, with what
  // the tap made of it on a helper for the tap of that number, or nothing; `last`: it ends the
  // document.
  std::function<void(std::unique_ptr<RecordTap::Scanned> made, uint64_t madeFor, bool last)> offer;
};

void scanInParallel(const ParallelPass& pass, int64_t& offset, QuoteState& state, std::vector<int64_t>& starts,
                    std::vector<uint8_t>& terminators) {
  DocumentByteReader& reader = pass.reader;
  const int64_t totalBytes = pass.totalBytes, chunkSize = pass.chunkSize;
  const uint8_t delimiter = pass.delimiter;
  struct Scanned {
    std::vector<int64_t> starts;
    std::vector<uint8_t> terminators;
    QuoteState end;
    int64_t got = 0;
    // What the tap numbered `tappedBy` made of the records lying wholly in the chunk.
    std::unique_ptr<RecordTap::Scanned> tapped;
    uint64_t tappedBy = 0;
    std::vector<ByteRange> ranges;
    // The marks of the chunk's bytes, made for a tap.
    std::vector<uint64_t> delimiters, quotesOrHigh;
    // The chunk's first bytes (kChunkHeadBytes at most), for when it began inside quotes.
    Bytes head;
  };
  const size_t units = size_t((totalBytes + chunkSize - 1) / chunkSize);
  auto chunkAt = [&](size_t unit) { return int64_t(unit) * chunkSize; };
  auto askedAt = [&](int64_t at) { return std::min(chunkSize, totalBytes - at); };
  // Reads the chunk with the byte before it, which decides whether a quote at its start opens a field.
  auto readChunk = [&](int64_t at, Bytes& buffer, QuoteState& from) -> int64_t {
    const int64_t before = at > 0 ? 1 : 0;
    buffer.resize(size_t(askedAt(at) + before));
    const int64_t got = reader.read(at - before, std::span<uint8_t>(buffer.data(), buffer.size()));
    if (got <= before) return 0;
    if (before) {
      from.hasPrevious = true;
      from.previous = buffer[0];
    }
    return std::min(got - before, askedAt(at));
  };
  auto work = [&](size_t unit, Scanned& result, Bytes& buffer) {
    const int64_t at = chunkAt(unit);
    result.starts.clear();
    result.terminators.clear();
    result.end = QuoteState{};
    result.tapped.reset();
    result.got = 0;
    const int64_t asked = askedAt(at);
    const int64_t before = at > 0 ? 1 : 0;
    buffer.resize(size_t(asked + before));
    // A reader of every record takes the marks made on the way as well.
    auto [tap, number] = pass.tap();
    MarkWords marks;
    if (tap) {
      const size_t words = size_t(asked + 63) / 64;
      result.delimiters.resize(words);
      result.quotesOrHigh.resize(words);
      marks = {result.delimiters.data(), result.quotesOrHigh.data()};
    }
    // Read and scanned a piece at a time, each scanned while the processor's cache still holds it;
    // the first piece comes with the byte before the chunk. The scan's result is the same however
    // the bytes are cut.
    uint8_t* const data = buffer.data() + before;
    for (int64_t from = 0; from < asked;) {
      const int64_t length = std::min(kReadPieceBytes, asked - from);
      const int64_t extra = from == 0 ? before : 0;
      const int64_t got =
          reader.read(at + from - extra, std::span<uint8_t>(data + from - extra, size_t(length + extra)));
      if (got <= extra) break;
      if (extra) {
        result.end.hasPrevious = true;
        result.end.previous = buffer[0];
      }
      const int64_t usable = std::min(got - extra, length);
      const size_t word = size_t(from / 64);
      const MarkWords pieceMarks = tap ? MarkWords{marks.delimiters + word, marks.quotesOrHigh + word} : MarkWords{};
      scanChunk(data + from, size_t(usable), at + from, totalBytes, delimiter, result.end, result.starts,
                result.terminators, pieceMarks);
      result.got += usable;
      if (usable < length) break;
      from += length;
    }
    if (result.got <= 0) return;
    const auto bytes = std::span<const uint8_t>(data, size_t(result.got));
    result.head.assign(bytes.begin(), bytes.begin() + std::min(bytes.size(), kChunkHeadBytes));
    // While the bytes are here: the records between the chunk's line feeds, for a reader of them
    // all. Wrong when the chunk began inside quotes; then the pass drops them.
    if (tap) {
      recordsEndingIn(-1, result.starts, result.terminators, totalBytes, at + result.got == totalBytes,
                      result.ranges);
      if (!result.ranges.empty()) {
        result.tapped = tap->scan(at, bytes, result.ranges,
                                  RecordTap::Marks{delimiter, result.delimiters, result.quotesOrHigh});
        result.tappedBy = number;
      }
    }
  };
  // For a chunk that began inside quotes (not on a quote's possible twin): how many of the record
  // ends found as if it began outside come before the first true one, which is among the chunk's
  // first bytes and one of those ends; else SIZE_MAX, and the chunk is scanned again.
  auto recordEndsBeforeQuotesClose = [&](int64_t at, const Scanned& result) -> size_t {
    if (!state.inQuotes || state.pendingQuote) return SIZE_MAX;
    const int64_t end = firstEndFromInsideQuotes(result.head.data(), result.head.size(), delimiter);
    if (end < 0 || at + end + 1 >= totalBytes) return SIZE_MAX;
    const auto found = std::lower_bound(result.starts.begin(), result.starts.end(), at + end + 1);
    if (found == result.starts.end() || *found != at + end + 1) return SIZE_MAX;
    return size_t(found - result.starts.begin());
  };
  Bytes again;
  auto consume = [&](size_t unit, Scanned& result) {
    const int64_t at = chunkAt(unit);
    if (at != offset || result.got <= 0) return false;
    const bool last = at + result.got == totalBytes;
    if (!state.inQuotes && !state.pendingQuote) {
      if (starts.empty() && terminators.empty()) {
        // Nothing is waiting to be published: the chunk's records are taken as they are, and the
        // slot keeps the memory of the ones published.
        starts.swap(result.starts);
        terminators.swap(result.terminators);
      } else {
        starts.insert(starts.end(), result.starts.begin(), result.starts.end());
        terminators.insert(terminators.end(), result.terminators.begin(), result.terminators.end());
      }
      state = result.end;
      pass.offer(std::move(result.tapped), result.tappedBy, last);
    } else if (const size_t drop = recordEndsBeforeQuotesClose(at, result); drop != SIZE_MAX) {
      // The chunk began inside quotes, which close before a line feed among its first bytes: from
      // that line feed on, its records are those found as if it began outside. Those before it
      // were not records.
      starts.insert(starts.end(), result.starts.begin() + ptrdiff_t(drop), result.starts.end());
      terminators.insert(terminators.end(), result.terminators.begin() + ptrdiff_t(drop), result.terminators.end());
      state = result.end;
      pass.offer(drop == 0 ? std::move(result.tapped) : nullptr, result.tappedBy, last);
    } else {
      QuoteState unused;
      const int64_t got = readChunk(at, again, unused);
      if (got != result.got) return false;
      scanChunk(again.data() + (at > 0 ? 1 : 0), size_t(got), at, totalBytes, delimiter, state, starts, terminators);
      // Most often the quoted part ends before the chunk's first line feed, and the records found
      // from the wrong state are the same.
      const bool same = starts == result.starts && terminators == result.terminators;
      pass.offer(same ? std::move(result.tapped) : nullptr, result.tappedBy, last);
    }
    offset += result.got;
    return pass.publish() && result.got == askedAt(at);
  };
  OrderedParallelOptions parallel;
  parallel.threads = pass.threads;
  // Room for several chunks per helper: a helper waits for room only when the pass's thread falls
  // that far behind, not each time it is slow to wake on a busy machine.
  parallel.ahead = size_t(4 * pass.threads);
  runOrderedParallel<Scanned, Bytes>(units, parallel, work, consume, pass.cancelled);
}

}  // namespace

CSVRecordIndex::CSVRecordIndex(std::shared_ptr<DocumentByteReader> reader, uint8_t delimiter, int64_t chunkSize,
                               std::shared_ptr<CallbackScheduler> scheduler, int threads)
    : reader(std::move(reader)),
      totalBytes(std::max<int64_t>(this->reader->byteCount(), 0)),
      delimiter(delimiter),
      chunkSize(std::max<int64_t>(chunkSize, 1)),
      threads(std::max(threads, 1)),
      scheduler_(std::move(scheduler)),
      records_(std::make_shared<Records>()) {
  // Without room for even this, the pass stops at once with the reason.
  (void)records_->starts.push_back(0);
}

CSVRecordIndex::~CSVRecordIndex() = default;

void CSVRecordIndex::setOnProgress(ProgressCallback callback) {
  std::lock_guard lock(lock_);
  onProgress_ = std::move(callback);
}

void CSVRecordIndex::setOnFailure(FailureCallback callback) {
  std::lock_guard lock(lock_);
  onFailure_ = std::move(callback);
}

void CSVRecordIndex::build(const std::shared_ptr<SerialQueue>& queue) {
  {
    std::lock_guard lock(lock_);
    if (built_) return;
    built_ = true;
  }
  std::weak_ptr<CSVRecordIndex> weak = weak_from_this();
  queue->async([weak, queue] {
    auto index = weak.lock();
    if (!index) return;
    // A pass that cannot get its memory (a limit set on the program) stops with the rows it found.
    try {
      index->scan();
    } catch (const std::bad_alloc&) {
      int64_t records;
      {
        std::lock_guard lock(index->lock_);
        records = int64_t(index->records_->terminatorCount);
      }
      index->failPass(LineStartBlocks::outOfMemoryMessage("record", records));
    }
  });
}

void CSVRecordIndex::cancel() {
  {
    std::lock_guard lock(lock_);
    cancelled_ = true;
  }
  published_.notify_all();
  endTap(std::string(kStillIndexingMessage));
}

bool CSVRecordIndex::tapLocked(std::shared_ptr<RecordTap> tap) {
  // Only helpers scan records where they read them; a pass without them, or one whose pass is over,
  // leaves the reader to read the rows it publishes.
  if (complete_ || cancelled_ || failure_ || threads < 2 || totalBytes <= chunkSize) return false;
  if (tap_ && !tap_->isClosed()) return false;
  tap_ = std::move(tap);
  ++tapNumber_;
  return true;
}

std::pair<std::shared_ptr<RecordTap>, uint64_t> CSVRecordIndex::currentTap() const {
  std::lock_guard lock(lock_);
  if (!tap_ || tap_->isClosed()) return {nullptr, 0};
  return {tap_, tapNumber_};
}

void CSVRecordIndex::endTap(std::optional<std::string> failure) {
  std::shared_ptr<RecordTap> tap;
  {
    std::lock_guard lock(lock_);
    tap = std::move(tap_);
  }
  if (tap) tap->end(std::move(failure));
}

bool CSVRecordIndex::isCancelled() const {
  std::lock_guard lock(lock_);
  return cancelled_;
}

bool CSVRecordIndex::isComplete() const {
  std::lock_guard lock(lock_);
  return complete_;
}

std::optional<std::string> CSVRecordIndex::failureMessage() const {
  std::lock_guard lock(lock_);
  return failure_;
}

size_t CSVRecordIndex::storageBytes() const {
  std::lock_guard lock(lock_);
  const size_t wordsPerBlock = records_->crlf.blockSize();
  const size_t words = (records_->terminatorCount + 63) / 64;
  return records_->starts.allocatedBytes() + (words + wordsPerBlock - 1) / wordsPerBlock * wordsPerBlock * 8;
}

int64_t CSVRecordIndex::rowCount() const {
  std::lock_guard lock(lock_);
  return int64_t(records_->starts.size());
}

int64_t CSVRecordIndex::fixedRowCount() const {
  std::lock_guard lock(lock_);
  return fixedRowsLocked();
}

ByteRange CSVRecordIndex::byteRange(int64_t row) const {
  std::lock_guard lock(lock_);
  if (row < 0 || row >= int64_t(records_->starts.size())) return {0, 0};
  return records_->range(size_t(row), totalBytes);
}

void CSVRecordIndex::byteRanges(int64_t first, std::span<ByteRange> out) const {
  std::lock_guard lock(lock_);
  records_->ranges(first, out, records_->starts.size(), totalBytes);
}

int64_t CSVRecordIndex::fixedRowsLocked() const {
  // While the pass runs the last record may still grow: only those whose line feed was found stay.
  return complete_ ? int64_t(records_->starts.size()) : int64_t(records_->terminatorCount);
}

class CSVRecordIndex::Growing final : public GrowingRowSource {
 public:
  explicit Growing(std::shared_ptr<CSVRecordIndex> index) : index_(std::move(index)) {}

  int64_t rowCount() const override {
    std::lock_guard lock(index_->lock_);
    return index_->fixedRowsLocked();
  }
  bool isComplete() const override { return index_->isComplete(); }
  ByteRange byteRange(int64_t row) const override {
    ByteRange range{0, 0};
    byteRanges(row, std::span(&range, 1));
    return range;
  }
  void byteRanges(int64_t first, std::span<ByteRange> out) const override {
    std::lock_guard lock(index_->lock_);
    index_->records_->ranges(first, out, size_t(index_->fixedRowsLocked()), index_->totalBytes);
  }
  std::shared_ptr<RowSource> snapshot(std::shared_ptr<DocumentByteReader> reader) override {
    return index_->snapshot(std::move(reader));
  }
  bool tapRecords(std::shared_ptr<RecordTap> tap) override {
    std::lock_guard lock(index_->lock_);
    return index_->tapLocked(std::move(tap));
  }
  Published waitForRows(int64_t known, std::chrono::milliseconds wait) const override {
    std::unique_lock lock(index_->lock_);
    auto ended = [&] { return index_->complete_ || index_->failure_ || index_->cancelled_; };
    index_->published_.wait_for(lock, wait, [&] { return index_->fixedRowsLocked() > known || ended(); });
    Published published{index_->fixedRowsLocked(), index_->complete_, std::nullopt};
    if (!published.complete && ended()) published.failure = index_->failure_.value_or(kStillIndexingMessage);
    return published;
  }

 private:
  const std::shared_ptr<CSVRecordIndex> index_;
};

std::shared_ptr<GrowingRowSource> CSVRecordIndex::growingSnapshot() {
  return std::make_shared<Growing>(shared_from_this());
}

std::shared_ptr<RowSource> CSVRecordIndex::snapshot(std::shared_ptr<DocumentByteReader>) {
  std::lock_guard lock(lock_);
  if (!complete_) throw RowSnapshotError(failure_.value_or(kStillIndexingMessage));
  const size_t count = records_->starts.size();
  return std::make_shared<FrozenRowSource>(
      int64_t(count), [records = records_, total = totalBytes](int64_t row) { return records->range(size_t(row), total); },
      [records = records_, count, total = totalBytes](int64_t first, std::span<ByteRange> out) {
        records->ranges(first, out, count, total);
      });
}

void CSVRecordIndex::report(std::function<void()> deliver) {
  std::weak_ptr<CSVRecordIndex> weak = weak_from_this();
  scheduler_->schedule([weak, deliver = std::move(deliver)] {
    auto index = weak.lock();
    if (index && !index->isCancelled()) deliver();
  });
}

void CSVRecordIndex::setHoldForTesting(Hold hold) { scanHold() = std::move(hold); }

void CSVRecordIndex::failPass(const std::string& message) {
  FailureCallback listener;
  {
    std::lock_guard lock(lock_);
    if (failure_) return;
    failure_ = message;
    listener = onFailure_;
  }
  published_.notify_all();
  endTap(message);
  if (listener) report([listener, message] { listener(message); });
}

void CSVRecordIndex::scan() {
  Bytes buffer(size_t(std::min(chunkSize, std::max<int64_t>(totalBytes, 1))));
  std::vector<int64_t> starts;
  std::vector<uint8_t> terminators;
  QuoteState state;
  int64_t offset = 0;

  auto fail = [&](const std::string& message) { failPass(message); };
  // Appends what was found since the last publication; both arrays move together under the lock.
  bool publishedChunk = false;
  // False when the starts would pass the memory bound of line indexes: the index fails there.
  std::optional<std::string> full;
  auto publish = [&](bool done) {
    if (!done && std::exchange(publishedChunk, true) && scanHold()) scanHold()([this] { return isCancelled(); });
    ProgressCallback listener;
    int64_t count;
    {
      std::lock_guard lock(lock_);
      const size_t before = records_->starts.size();
      if (records_->starts.append(starts)) {
        records_->appendTerminators(terminators);
      } else {
        // A start follows each terminator: the terminators of the records whose next start fitted.
        const size_t taken = records_->starts.size() - before;
        records_->appendTerminators(std::span<const uint8_t>(terminators).first(std::min(taken, terminators.size())));
        full = LineStartBlocks::boundMessage("record", int64_t(records_->terminatorCount));
        done = false;
      }
      if (done) complete_ = true;
      count = int64_t(records_->starts.size());
      listener = onProgress_;
    }
    published_.notify_all();
    starts.clear();
    terminators.clear();
    if (listener) report([listener, count, done] { listener(count, done); });
    return !full;
  };
  if (records_->starts.empty()) {
    fail(LineStartBlocks::boundMessage("record", 0));
    return;
  }

  // The tap whose rows all come through take() since the chunk it first had records scanned in;
  // the rows before are read from the index by its reader.
  uint64_t tappedSince = 0;
  auto offer = [&](std::unique_ptr<RecordTap::Scanned> made, uint64_t madeFor, bool last) {
    auto [tap, number] = currentTap();
    if (!tap) return;
    const bool scanned = made && madeFor == number;
    if (!scanned && tappedSince != number) return;
    // The records ending here begin at the last start published.
    const int64_t firstRow = int64_t(records_->terminatorCount);
    std::vector<ByteRange> unscanned;
    recordsEndingIn(records_->starts[size_t(firstRow)], starts, terminators, totalBytes, last, unscanned,
                    scanned ? 1 : SIZE_MAX);
    if (unscanned.empty()) return;
    tappedSince = number;
    tap->take(firstRow, std::move(unscanned), scanned ? std::move(made) : nullptr);
  };

  if (threads > 1 && totalBytes > chunkSize) {
    const ParallelPass pass{*reader,
                            totalBytes,
                            chunkSize,
                            delimiter,
                            threads,
                            [this] { return isCancelled(); },
                            [&] { return publish(false); },
                            [this] { return currentTap(); },
                            offer};
    scanInParallel(pass, offset, state, starts, terminators);
  }
  while (offset < totalBytes && !full) {
    if (isCancelled()) return;
    const int64_t asked = std::min<int64_t>(int64_t(buffer.size()), totalBytes - offset);
    const int64_t got = reader->read(offset, std::span<uint8_t>(buffer.data(), size_t(asked)));
    if (got <= 0) break;
    const size_t n = size_t(std::min(got, asked));
    scanChunk(buffer.data(), n, offset, totalBytes, delimiter, state, starts, terminators);
    offset += int64_t(n);
    offer(nullptr, 0, offset == totalBytes);
    publish(false);
  }
  if (offset == totalBytes && !full) {
    endTap(std::nullopt);
    if (publish(true)) return;
  }
  if (isCancelled()) return;
  // The memory bound, or nothing came back before the end.
  fail(full.value_or("Could not read the document at byte " + std::to_string(offset) + ". Reopen the file to retry."));
}

}  // namespace quarn
