#include "Lenses/FilteredRowSource.h"

#include <algorithm>

#include "Model/AppendOnlyBlocks.h"
#include "Model/ReadAheadBlock.h"
#include "Rendering/FrozenRowSource.h"
#include "platform/Dispatch.h"

namespace quarn {

struct FilteredRowSource::Matches {
  // 64 KiB blocks: a filter is started on every keystroke and most find few rows.
  AppendOnlyBlocks<int64_t> rows{8192};
  size_t count = 0;

  void append(const std::vector<int64_t>& more) {
    rows.write(count, more);
    count += more.size();
  }
  int64_t operator[](size_t i) const { return rows.at(i); }
};

// The rows decided so far and their publication: rows [0, decided) have been judged, and every
// row index that is a multiple of the interval is published as soon as it is judged, with the
// matches up to and including it. The rows known grow with the base.
class FilteredRowSource::Scan {
 public:
  explicit Scan(FilteredRowSource& filter) : filter_(filter) {}

  int64_t decided() const { return decided_; }
  bool stopped() const { return stopped_; }
  void extendTo(int64_t rowCount) { rowCount_ = std::max(rowCount_, rowCount); }

  // Rows [decided, row) did not match. False once the scan must stop.
  bool passTo(int64_t row) {
    decided_ = std::max(decided_, std::min(row, rowCount_));
    while (!stopped_ && nextPublication_ < decided_) {
      publish(false);
      nextPublication_ += kPublicationInterval;
    }
    return !stopped_;
  }
  // Row `row` matched (rows before it did not).
  bool match(int64_t row) {
    if (!passTo(row)) return false;
    pending_.push_back(row);
    return passTo(row + 1);
  }
  // Publishes what was found and stops when the filter was cancelled; false then.
  bool goOn() {
    if (stopped_) return false;
    std::lock_guard lock(filter_.lock_);
    if (filter_.cancelled_) stopLocked();
    return !stopped_;
  }
  // The rows known are judged and more are to come: what was found since the last publication is
  // published now rather than when the base has grown. False once the scan must stop.
  bool pause() {
    if (!passTo(rowCount_)) return false;
    if (publishedTo_ != decided_) publish(false);
    return !stopped_;
  }
  void finish() {
    if (passTo(rowCount_)) publish(true);
  }

 private:
  void append() {
    filter_.matches_->append(pending_);
    pending_.clear();
    filter_.judgedRows_ = publishedTo_ = decided_;
  }
  void stopLocked() {
    append();
    stopped_ = true;
  }
  void publish(bool complete) {
    ProgressCallback listener;
    int64_t count;
    {
      std::lock_guard lock(filter_.lock_);
      if (filter_.cancelled_) return stopLocked();
      append();
      filter_.complete_ = complete;
      count = int64_t(filter_.matches_->count);
      listener = filter_.onProgress_;
    }
    if (listener) listener(count, complete);
    // A cancel from the progress callback stops the scan before its next row.
    if (!complete) goOn();
  }

  FilteredRowSource& filter_;
  int64_t rowCount_ = 0;
  int64_t decided_ = 0;
  int64_t nextPublication_ = 0;
  int64_t publishedTo_ = -1;
  bool stopped_ = false;
  std::vector<int64_t> pending_;
};

FilteredRowSource::FilteredRowSource(std::shared_ptr<RowSource> base, std::shared_ptr<DocumentByteReader> reader,
                                     Predicate predicate, int64_t blockSize)
    : base(std::move(base)),
      reader(std::move(reader)),
      predicate(std::move(predicate)),
      blockSize(std::max<int64_t>(blockSize, 1)),
      matches_(std::make_shared<Matches>()) {}

FilteredRowSource::FilteredRowSource(std::shared_ptr<RowSource> base, std::shared_ptr<DocumentByteReader> reader,
                                     BoyerMooreMatcher matcher, int64_t blockSize)
    : base(std::move(base)),
      reader(std::move(reader)),
      predicate([matcher](std::span<const uint8_t> bytes) { return matcher.contains(bytes); }),
      blockSize(std::max<int64_t>({blockSize, 1, int64_t(matcher.pattern().size())})),
      matcher_(std::move(matcher)),
      matches_(std::make_shared<Matches>()) {}

FilteredRowSource::~FilteredRowSource() = default;

std::shared_ptr<FilteredRowSource> FilteredRowSource::substring(std::string_view query, std::shared_ptr<RowSource> base,
                                                                std::shared_ptr<DocumentByteReader> reader,
                                                                int64_t blockSize) {
  BoyerMooreMatcher matcher(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(query.data()), query.size()),
                            true);
  if (query.empty()) {
    return std::make_shared<FilteredRowSource>(
        std::move(base), std::move(reader), [](std::span<const uint8_t>) { return true; }, blockSize);
  }
  return std::shared_ptr<FilteredRowSource>(
      new FilteredRowSource(std::move(base), std::move(reader), std::move(matcher), blockSize));
}

void FilteredRowSource::build(const std::shared_ptr<SerialQueue>& queue) {
  {
    std::lock_guard lock(lock_);
    if (built_) return;
    built_ = true;
  }
  std::weak_ptr<FilteredRowSource> weak = weak_from_this();
  queue->async([weak, queue] {
    if (auto filter = weak.lock()) filter->scan();
  });
}

void FilteredRowSource::cancel() {
  {
    std::lock_guard lock(lock_);
    cancelled_ = true;
  }
  cancelledWake_.notify_all();
}

int64_t FilteredRowSource::judgedRows() const {
  std::lock_guard lock(lock_);
  return judgedRows_;
}

bool FilteredRowSource::isComplete() const {
  std::lock_guard lock(lock_);
  return complete_;
}

FilteredRowSource::ProgressCallback FilteredRowSource::onProgress() const {
  std::lock_guard lock(lock_);
  return onProgress_;
}

void FilteredRowSource::setOnProgress(ProgressCallback callback) {
  std::lock_guard lock(lock_);
  onProgress_ = std::move(callback);
}

int64_t FilteredRowSource::rowCount() const {
  std::lock_guard lock(lock_);
  return int64_t(matches_->count);
}

ByteRange FilteredRowSource::byteRange(int64_t row) const {
  int64_t baseRow;
  {
    std::lock_guard lock(lock_);
    if (row < 0 || row >= int64_t(matches_->count)) return {0, 0};
    baseRow = (*matches_)[size_t(row)];
  }
  return base->byteRange(baseRow);
}

std::shared_ptr<RowSource> FilteredRowSource::snapshot(std::shared_ptr<DocumentByteReader> reader) {
  int64_t count;
  {
    std::lock_guard lock(lock_);
    if (!complete_) throw RowSnapshotError(kStillRunningMessage);
    count = int64_t(matches_->count);
  }
  std::shared_ptr<RowSource> rows = base->snapshot(std::move(reader));
  return std::make_shared<FrozenRowSource>(
      count, [matches = matches_, rows](int64_t row) { return rows->byteRange((*matches)[size_t(row)]); });
}

namespace {

ByteRange capped(ByteRange range) {
  return ByteRange{range.lower, std::min(range.upper, range.lower + FilteredRowSource::kMaxRowBytes)};
}

}  // namespace

void FilteredRowSource::scan() {
  Scan scan(*this);
  for (;;) {
    // Completeness first: a base complete before its count is read has every row in it.
    const bool baseComplete = base->isComplete();
    const int64_t known = base->rowCount();
    // The last row of a source still being built may still grow (a record index's runs to the end
    // of the document), so it is judged once more rows follow it.
    const int64_t n = baseComplete ? known : std::max<int64_t>(known - 1, 0);
    scan.extendTo(n);
    if (scan.decided() < n && !(matcher_ ? scanLiteral(scan, n) : scanRows(scan, n))) return;
    if (baseComplete) {
      scan.finish();
      return;
    }
    // Rows judged once are never read again: the scan goes on from where it stopped.
    if (!scan.pause() || !waitForBase(known)) return;
  }
}

bool FilteredRowSource::waitForBase(int64_t known) {
  using namespace std::chrono_literals;
  for (;;) {
    {
      std::unique_lock lock(lock_);
      if (cancelledWake_.wait_for(lock, 20ms, [this] { return cancelled_; })) return false;
    }
    if (base->isComplete() || base->rowCount() > known) return true;
    // Only the scan holds the filter: nobody will see what it finds.
    if (weak_from_this().use_count() <= 1) return false;
  }
}

bool FilteredRowSource::scanRows(Scan& scan, int64_t n) {
  ReadAheadBlock rows(*reader, blockSize);
  for (int64_t r = scan.decided(); r < n; ++r) {
    if (!scan.goOn()) return false;
    ByteRange range = capped(base->byteRange(r));
    std::span<const uint8_t> bytes = range.isEmpty() ? std::span<const uint8_t>() : rows.read(range).bytes;
    if (!(predicate(bytes) ? scan.match(r) : scan.passTo(r + 1))) return false;
  }
  return true;
}

bool FilteredRowSource::scanLiteral(Scan& scan, int64_t n) {
  const BoyerMooreMatcher& matcher = *matcher_;
  const int64_t m = int64_t(matcher.pattern().size());
  auto rowStart = [&](int64_t row) { return base->byteRange(row).lower; };
  // The last row in [from, n) that starts at or before `at`, or from - 1 when none does; galloping
  // from `from`, since the answer is usually close.
  auto rowAt = [&](int64_t at, int64_t from) {
    if (from >= n || rowStart(from) > at) return from - 1;
    int64_t good = from, step = 1, above = n;
    while (good + step < n) {
      if (rowStart(good + step) > at) {
        above = good + step;
        break;
      }
      good += step;
      step *= 2;
    }
    while (above - good > 1) {
      int64_t mid = good + (above - good) / 2;
      (rowStart(mid) > at ? above : good) = mid;
    }
    return good;
  };

  const int64_t regionEnd = capped(base->byteRange(n - 1)).upper;
  const int64_t regionStart = rowStart(scan.decided());
  Bytes buffer(static_cast<size_t>(std::max(std::min(blockSize, regionEnd - regionStart), m)));
  int64_t pos = 0;
  while (scan.decided() < n) {
    if (!scan.goOn()) return false;
    pos = std::max(pos, rowStart(scan.decided()));
    if (regionEnd - pos < m) break;
    const int64_t want = std::min(int64_t(buffer.size()), regionEnd - pos);
    int64_t have = 0, failedAt = -1;
    while (have < want) {
      const int64_t got = reader->read(pos + have, std::span<uint8_t>(buffer.data() + have, size_t(want - have)));
      if (got < 1 || got > want - have) {
        failedAt = pos + have;
        break;
      }
      have += got;
    }
    const std::span<const uint8_t> block(buffer.data(), size_t(have));
    const int64_t blockEnd = pos + have;
    bool leftBlock = false;
    size_t at = 0;
    while (scan.decided() < n) {
      const size_t hit = matcher.nextMatch(block, at);
      if (hit == BoyerMooreMatcher::kNone) break;
      const int64_t matchStart = pos + int64_t(hit);
      const int64_t row = rowAt(matchStart, scan.decided());
      if (row >= scan.decided()) {
        // A match that runs past the row's end or its first 262,144 bytes does not count, and
        // neither can any later one in that row.
        const bool inside = matchStart + m <= capped(base->byteRange(row)).upper;
        if (!(inside ? scan.match(row) : scan.passTo(row + 1))) return false;
        if (scan.decided() == n) break;
      }
      const int64_t resume = std::max(rowStart(scan.decided()), matchStart + 1);
      if (resume + m > blockEnd) {
        pos = resume;
        leftBlock = true;
        break;
      }
      at = size_t(resume - pos);
    }
    if (scan.decided() == n) break;
    // Every row before the last one starting inside the block lies wholly inside it, and so
    // does that one when it ends inside: any match in them has been seen.
    const int64_t last = rowAt(blockEnd, scan.decided());
    if (last > scan.decided() && !scan.passTo(last)) return false;
    if (last >= scan.decided() && capped(base->byteRange(last)).upper <= blockEnd && !scan.passTo(last + 1))
      return false;
    if (failedAt >= 0) {
      // The row holding the unreadable bytes is judged on what came back; reading goes on at
      // the next row.
      const int64_t row = std::max(rowAt(failedAt, scan.decided()), scan.decided());
      if (failedAt >= rowStart(scan.decided()) && !scan.passTo(row + 1)) return false;
      pos = failedAt;
      continue;
    }
    if (!leftBlock) pos = std::max(pos + 1, blockEnd - (m - 1));
  }
  // What is left is too short to hold the literal.
  return scan.passTo(n);
}

}  // namespace quarn
