#include "Tabular/TableRowScan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "Model/ReadAheadBlock.h"
#include "Tabular/CSVParser.h"
#include "platform/Dispatch.h"

namespace quarn {

std::string TableRecordErrors::invalidRange(int64_t row) {
  return "SQL record " + std::to_string(row + 1) + " has an invalid byte range";
}

std::string TableRecordErrors::tooLong(int64_t row, int64_t limit) {
  return "SQL record " + std::to_string(row + 1) + " exceeds the " + std::to_string(limit) +
         "-byte query limit. No partial value was used.";
}

std::string TableRecordErrors::unreadable(int64_t row, int64_t at) {
  return "Could not read complete SQL record " + std::to_string(row + 1) + " at byte " + std::to_string(at);
}

namespace {

// How long a wait for rows or batches lasts before the stop conditions are looked at again.
constexpr std::chrono::milliseconds kPoll{20};
// A batch whose records lie within this many bytes is read with one read; sparser or longer ones
// are read record by record through a block.
constexpr int64_t kMaxSpanBytes = 8 << 20;

}  // namespace

struct TableRowScan::Batch : RecordTap::Scanned {
  int64_t first = 0;
  // Rows of the table in the batch, rejected ones included.
  int64_t count = 0;
  // After the batch's rows the table ends, or its rows cannot be known (why).
  bool end = false;
  std::optional<std::string> failure;
  // The rows handed over, their cells (columns per row, as ranges of `text`) and their errors.
  std::vector<int64_t> kept;
  std::vector<std::pair<size_t, size_t>> cells;
  std::string text;
  std::vector<std::pair<size_t, std::string>> errors;

  // The memory the batch holds, about.
  size_t bytes() const {
    return kept.capacity() * sizeof(int64_t) + cells.capacity() * sizeof(cells[0]) + text.capacity() +
           errors.size() * sizeof(errors[0]);
  }
};

namespace {

// Short texts (most cells) are compared here rather than in a call.
inline bool sameBytes(std::string_view cell, std::string_view text) {
  if (cell.size() != text.size()) return false;
  if (text.size() > 16) return cell == text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (cell[i] != text[i]) return false;
  }
  return true;
}

// How a record becomes the cells a pass hands over, and whether it is handed over at all.
struct RecordReading {
  TableRecordFormat format;
  std::vector<std::string> columnNames;
  std::vector<int> positions;
  std::function<bool(std::span<const std::string_view>)> keep;
  std::vector<std::pair<size_t, std::string>> mustEqual;

  template <class Batch>
  void add(Batch& batch, int64_t row, std::span<const uint8_t> bytes, std::vector<std::string_view>& cells,
           std::vector<std::string>& scratch) const {
    format.selectedCells(bytes, columnNames, positions, cells, scratch);
    addCells(batch, row, cells);
  }

  template <class Batch>
  void addCells(Batch& batch, int64_t row, std::span<const std::string_view> cells) const {
    for (const auto& [cell, text] : mustEqual) {
      if (!sameBytes(cells[cell], text)) return;
    }
    if (keep && !keep(cells)) return;
    batch.kept.push_back(row);
    for (std::string_view cell : cells) {
      batch.cells.emplace_back(batch.text.size(), cell.size());
      batch.text.append(cell);
    }
  }

  template <class Batch>
  void addError(Batch& batch, int64_t row, std::string message) const {
    batch.kept.push_back(row);
    batch.cells.resize(batch.cells.size() + positions.size());
    batch.errors.emplace_back(batch.kept.size() - 1, std::move(message));
  }
};

}  // namespace

// What the source's workers hand over, queued for the reader in row order. Their batches number
// their rows from 0 and leave the texts of their errors (records too long) to the reader, who
// learns where they begin.
class TableRowScan::Tap final : public RecordTap {
 public:
  struct Stretch {
    int64_t firstRow = 0;
    std::vector<ByteRange> unscanned;
    std::unique_ptr<Batch> scanned;
    size_t bytes = 0;
  };

  Tap(RecordReading reading, int64_t maxRecordBytes, size_t bytesAhead)
      : reading_(std::move(reading)), maxRecordBytes_(maxRecordBytes), bytesAhead_(bytesAhead) {}

  std::unique_ptr<Scanned> scan(int64_t base, std::span<const uint8_t> bytes, std::span<const ByteRange> records,
                                const Marks& made) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return nullptr;
      ++scanning_;
    }
    auto batch = std::make_unique<Batch>();
    try {
      // Kept by the thread from one stretch to the next.
      thread_local CSVParser::FieldMarks marks;
      std::vector<std::string_view> cells;
      std::vector<std::string> scratch;
      const bool delimited = !reading_.format.isNDJSON();
      // The source's own marks when it made them on its way, else marked here.
      const uint8_t delimiter = reading_.format.delimiter();
      if (delimited && !marks.use(bytes, made, delimiter)) marks.mark(bytes, delimiter);
      batch->count = int64_t(records.size());
      for (size_t i = 0; i < records.size(); ++i) {
        const ByteRange& range = records[i];
        if (range.count() > maxRecordBytes_) {
          reading_.addError(*batch, int64_t(i), std::string());
          continue;
        }
        const auto from = size_t(range.lower - base), to = size_t(range.upper - base);
        if (delimited && marks.selectedFields(from, to, reading_.positions, cells)) {
          reading_.addCells(*batch, int64_t(i), cells);
        } else {
          reading_.add(*batch, int64_t(i), bytes.subspan(from, to - from), cells, scratch);
        }
      }
    } catch (const std::exception&) {
      // Memory ran out: the source hands these records over unscanned.
      batch.reset();
    }
    std::lock_guard lock(mutex_);
    if (--scanning_ == 0) changed_.notify_all();
    return batch;
  }

  void take(int64_t firstRow, std::vector<ByteRange> unscanned, std::unique_ptr<Scanned> scanned) override {
    std::lock_guard lock(mutex_);
    if (closed_ || ended_) return;
    // From here on the rows come only through here: the pass over the published rows stops before.
    int64_t none = -1;
    firstRow_.compare_exchange_strong(none, firstRow);
    auto batch = std::unique_ptr<Batch>(static_cast<Batch*>(scanned.release()));
    const size_t bytes = unscanned.size() * sizeof(ByteRange) + (batch ? batch->bytes() : 0);
    if (waitingBytes_ + bytes > bytesAhead_) {
      // The reader is slower than the source: it reads the rest from the published rows.
      overflowRow_ = firstRow;
      closed_ = true;
    } else {
      waitingBytes_ += bytes;
      stretches_.push_back({firstRow, std::move(unscanned), std::move(batch), bytes});
    }
    changed_.notify_all();
  }

  void end(std::optional<std::string> failure) override {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
  }

  bool isClosed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The first row handed over here; -1 before any.
  int64_t firstRow() const { return firstRow_.load(); }

  // Waits at most `wait` for the next stretch. Nothing when none came: `over` then says whether
  // none ever will, and `failure` why, or `rest` from which row on the published rows follow.
  std::optional<Stretch> next(std::chrono::milliseconds wait, bool& over, std::optional<std::string>& failure,
                              std::optional<int64_t>& rest) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !stretches_.empty() || ended_ || overflowRow_; });
    if (stretches_.empty()) {
      rest = overflowRow_;
      over = ended_ && !rest;
      failure = failure_;
      return std::nullopt;
    }
    Stretch stretch = std::move(stretches_.front());
    stretches_.pop_front();
    waitingBytes_ -= stretch.bytes;
    changed_.notify_all();
    return stretch;
  }

  // Wants nothing more, and returns once no worker scans for it any more: the reader's test may go.
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    stretches_.clear();
    waitingBytes_ = 0;
    changed_.notify_all();
    changed_.wait(lock, [&] { return scanning_ == 0; });
  }

  int64_t maxRecordBytes() const { return maxRecordBytes_; }

 private:
  const RecordReading reading_;
  const int64_t maxRecordBytes_;
  const size_t bytesAhead_;
  std::atomic<int64_t> firstRow_{-1};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Stretch> stretches_;
  size_t waitingBytes_ = 0;
  std::optional<int64_t> overflowRow_;
  int scanning_ = 0;
  bool closed_ = false;
  bool ended_ = false;
  std::optional<std::string> failure_;
};

// What one maker of batches reuses from one batch to the next.
struct TableRowScan::Workspace {
  explicit Workspace(DocumentByteReader& reader) : block(reader) {}
  ReadAheadBlock block;
  Bytes span;
  std::vector<ByteRange> ranges;
  std::vector<std::string_view> cells;
  std::vector<std::string> scratch;
};

struct TableRowScan::Shared {
  Shared(Table table, RowScanRequest request, int workers, int64_t firstRow)
      : table(std::move(table)),
        request(std::move(request)),
        reading{this->table.format, this->table.columnNames, this->request.columns, this->request.keep,
                this->request.mustEqual},
        growing(dynamic_cast<GrowingRowSource*>(this->table.rows.get())),
        workers(workers),
        firstRow(firstRow) {}

  const Table table;
  const RowScanRequest request;
  const RecordReading reading;
  GrowingRowSource* const growing;
  const int workers;
  // The row of batch 0.
  const int64_t firstRow;
  // Set before the workers start: the source hands its records over from the tap's first row on.
  std::shared_ptr<Tap> tap;

  std::mutex mutex;
  // Workers wait for room ahead of the reader; the reader waits for its next batch.
  std::condition_variable roomChanged;
  std::condition_variable batchReady;
  int64_t claimed = 0;  // batches given to workers
  int64_t taken = 0;    // batches the reader has taken
  int64_t endBatch = INT64_MAX;  // no batch from this one on is worth making
  std::map<int64_t, std::unique_ptr<Batch>> ready;
  bool stopping = false;
  int running = 0;

  bool isStopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Fills the batch; false when `stop` said to give up while waiting for rows.
  template <class Stop>
  bool build(int64_t number, Batch& batch, Workspace& space, const Stop& stop) {
    batch.first = firstRow + number * kBatchRows;
    const int64_t wanted = batch.first + kBatchRows;
    int64_t available;
    if (growing) {
      for (;;) {
        const GrowingRowSource::Published published = growing->waitForRows(wanted - 1, kPoll);
        // Read after the rows: a tap's first row is known before any row from it on is published.
        const int64_t tapped = tap ? tap->firstRow() : -1;
        const int64_t rows = tapped >= 0 ? std::min(published.rows, tapped) : published.rows;
        available = std::min(rows, wanted);
        if (rows >= wanted) break;
        if (published.complete || (tapped >= 0 && published.rows >= tapped)) {
          batch.end = true;
          break;
        }
        if (published.failure) {
          batch.failure = published.failure;
          break;
        }
        if (stop()) return false;
      }
    } else {
      const int64_t total = table.rows->rowCount();
      available = std::min(total, wanted);
      batch.end = total <= wanted;
    }
    batch.count = std::max<int64_t>(available - batch.first, 0);
    fill(batch, space);
    return true;
  }

  void fill(Batch& batch, Workspace& space) {
    if (request.columns.empty()) {
      // Nothing of the records is read: every row is handed over as it is.
      batch.kept.resize(size_t(batch.count));
      for (int64_t i = 0; i < batch.count; ++i) batch.kept[size_t(i)] = batch.first + i;
      return;
    }
    space.ranges.resize(size_t(batch.count));
    table.rows->byteRanges(batch.first, space.ranges);
    fillRanges(batch, space);
  }

  // The batch's rows, whose ranges are in the workspace.
  void fillRanges(Batch& batch, Workspace& space) {
    const std::vector<ByteRange>& ranges = space.ranges;
    const int64_t byteCount = table.reader->byteCount();
    auto readable = [&](const ByteRange& range) {
      return range.lower >= 0 && range.upper <= byteCount && range.count() <= table.maxRecordBytes;
    };

    // Records that follow each other closely come with one read of the stretch they span.
    int64_t low = INT64_MAX, high = 0, total = 0, previousEnd = 0;
    bool ordered = true;
    for (const ByteRange& range : ranges) {
      if (!readable(range) || range.isEmpty()) continue;
      ordered = ordered && range.lower >= previousEnd;
      previousEnd = range.upper;
      low = std::min(low, range.lower);
      high = std::max(high, range.upper);
      total += range.count();
    }
    int64_t spanRead = 0;
    if (ordered && high > low && high - low <= kMaxSpanBytes && total * 2 >= high - low) {
      space.span.resize(size_t(high - low));
      while (low + spanRead < high) {
        const int64_t asked = high - low - spanRead;
        const int64_t got =
            table.reader->read(low + spanRead, std::span<uint8_t>(space.span.data() + spanRead, size_t(asked)));
        if (got < 1 || got > asked) break;
        spanRead += got;
      }
    }

    auto keepError = [&](int64_t row, std::string message) { reading.addError(batch, row, std::move(message)); };
    for (int64_t i = 0; i < batch.count; ++i) {
      const int64_t row = batch.first + i;
      const ByteRange& range = ranges[size_t(i)];
      if (range.lower < 0 || range.upper > byteCount) {
        keepError(row, TableRecordErrors::invalidRange(row));
        continue;
      }
      if (range.count() > table.maxRecordBytes) {
        keepError(row, TableRecordErrors::tooLong(row, table.maxRecordBytes));
        continue;
      }
      std::span<const uint8_t> bytes;
      if (range.isEmpty()) {
      } else if (range.lower >= low && range.upper <= low + spanRead) {
        bytes = std::span<const uint8_t>(space.span.data() + (range.lower - low), size_t(range.count()));
      } else {
        // Read as a row-by-row pass would, so a failure names the same byte.
        const ReadAheadBlock::Slice slice = space.block.read(range);
        if (slice.failedAt >= 0) {
          keepError(row, TableRecordErrors::unreadable(row, slice.failedAt));
          continue;
        }
        bytes = slice.bytes;
      }
      reading.add(batch, row, bytes, space.cells, space.scratch);
    }
  }

  void work() {
    Workspace space(*table.reader);
    const int64_t ahead = int64_t(kBatchesAheadPerWorker) * workers;
    for (;;) {
      int64_t number;
      {
        std::unique_lock lock(mutex);
        roomChanged.wait(lock, [&] { return stopping || claimed >= endBatch || claimed - taken < ahead; });
        if (stopping || claimed >= endBatch) break;
        number = claimed++;
      }
      auto batch = std::make_unique<Batch>();
      try {
        if (!build(number, *batch, space, [&] { return isStopping(); })) break;
      } catch (const std::exception& error) {
        // Memory ran out: the pass fails where this batch begins.
        batch = std::make_unique<Batch>();
        batch->first = firstRow + number * kBatchRows;
        batch->failure = error.what();
      }
      const bool last = batch->end || batch->failure;
      {
        std::lock_guard lock(mutex);
        if (last) endBatch = std::min(endBatch, number + 1);
        ready[number] = std::move(batch);
      }
      batchReady.notify_one();
      // The other workers need not wait for room: no batch is left to make.
      if (last) roomChanged.notify_all();
    }
    {
      std::lock_guard lock(mutex);
      --running;
    }
    roomChanged.notify_all();
    batchReady.notify_all();
  }
};

int TableRowScan::defaultWorkers() {
  const int processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 1, 8);
}

TableRowScan::TableRowScan(Table table, RowScanRequest request, int workers)
    : TableRowScan(std::move(table), std::move(request), workers, 0, true) {}

TableRowScan::TableRowScan(Table table, RowScanRequest request, int workers, int64_t firstRow)
    : TableRowScan(std::move(table), std::move(request), workers, firstRow, false) {}

TableRowScan::TableRowScan(Table table, RowScanRequest request, int workers, int64_t firstRow, bool tapped) {
  // A small fixed table is read on the reader's thread: workers would cost more than they save.
  auto* growing = dynamic_cast<GrowingRowSource*>(table.rows.get());
  if (!growing && table.rows->rowCount() - firstRow <= 2 * kBatchRows) workers = 0;
  shared_ = std::make_shared<Shared>(std::move(table), std::move(request), std::max(workers, 0), firstRow);
  // A pass that reads no cell needs nothing of the records' bytes.
  if (tapped && growing && !shared_->request.columns.empty()) {
    auto tap = std::make_shared<Tap>(shared_->reading, shared_->table.maxRecordBytes, shared_->table.tappedBytesAhead);
    if (growing->tapRecords(tap)) shared_->tap = std::move(tap);
  }
  shared_->running = shared_->workers;
  for (int i = 0; i < shared_->workers; ++i) GlobalQueue::async([shared = shared_] { shared->work(); });
}

TableRowScan::~TableRowScan() {
  if (shared_->tap) shared_->tap->close();
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->roomChanged.notify_all();
  shared_->batchReady.wait(lock, [&] { return shared_->running == 0; });
}

void TableRowScan::take(int64_t number) {
  Shared& shared = *shared_;
  auto stopReason = [&]() -> std::optional<std::string> {
    return shared.request.stopReason ? shared.request.stopReason() : std::nullopt;
  };
  if (shared.workers == 0) {
    auto batch = std::make_unique<Batch>();
    Workspace space(*shared.table.reader);
    shared.build(number, *batch, space, [&] {
      if (auto reason = stopReason()) throw QueryError(*reason);
      return false;
    });
    current_ = std::move(batch);
    return;
  }
  std::unique_lock lock(shared.mutex);
  for (;;) {
    auto found = shared.ready.find(number);
    if (found != shared.ready.end()) {
      current_ = std::move(found->second);
      shared.ready.erase(found);
      shared.taken = number + 1;
      break;
    }
    // Waiting for rows a source is still finding can take long: a cancel must not wait for it.
    if (!shared.batchReady.wait_for(lock, kPoll, [&] { return shared.ready.count(number) > 0; })) {
      lock.unlock();
      if (auto reason = stopReason()) throw QueryError(*reason);
      lock.lock();
    }
  }
  lock.unlock();
  shared.roomChanged.notify_one();
}

bool TableRowScan::next(Row& row) {
  if (rest_) {
    const bool more = rest_->next(row);
    rowsKnown_ = std::max(rowsKnown_, rest_->rowsKnown());
    return more;
  }
  for (;;) {
    if (ended_) return false;
    if (current_ && position_ < current_->kept.size()) {
      const Batch& batch = *current_;
      row.index = batch.kept[position_];
      row.error = nullptr;
      if (nextError_ < batch.errors.size() && batch.errors[nextError_].first == position_) {
        row.error = &batch.errors[nextError_++].second;
        row.cells = {};
      } else {
        const size_t width = shared_->request.columns.size();
        cells_.resize(width);
        for (size_t k = 0; k < width; ++k) {
          const auto& [at, length] = batch.cells[position_ * width + k];
          cells_[k] = std::string_view(batch.text.data() + at, length);
        }
        row.cells = cells_;
      }
      ++position_;
      rowsKnown_ = std::max(rowsKnown_, row.index + 1);
      return true;
    }
    if (current_) {
      rowsKnown_ = std::max(rowsKnown_, current_->first + current_->count);
      if (current_->failure) {
        ended_ = true;
        throw QueryError(*current_->failure);
      }
      if (current_->end) {
        // The rows published before the tap's first one: the rest come from the tap.
        if (!shared_->tap || shared_->tap->firstRow() < 0) {
          ended_ = true;
          return false;
        }
        tapping_ = true;
      }
    }
    current_.reset();
    position_ = 0;
    nextError_ = 0;
    if (!tapping_) {
      take(nextBatch_++);
    } else if (!tapped_.empty()) {
      current_ = std::move(tapped_.front());
      tapped_.pop_front();
    } else if (rest_) {
      return next(row);
    } else {
      takeTapped();
    }
  }
}

void TableRowScan::takeTapped() {
  Tap& tap = *shared_->tap;
  for (;;) {
    bool over = false;
    std::optional<std::string> failure;
    std::optional<int64_t> rest;
    std::optional<Tap::Stretch> stretch = tap.next(kPoll, over, failure, rest);
    if (!stretch) {
      if (rest) {
        const Shared& shared = *shared_;
        rest_ = std::make_unique<TableRowScan>(shared.table, shared.request, shared.workers, *rest);
        return;
      }
      if (over) {
        ended_ = true;
        if (failure) throw QueryError(*failure);
        return;
      }
      if (shared_->request.stopReason) {
        if (auto reason = shared_->request.stopReason()) throw QueryError(*reason);
      }
      continue;
    }
    const auto unscanned = int64_t(stretch->unscanned.size());
    if (unscanned > 0) {
      // The first record of the stretch began before the bytes the source's worker had.
      if (!readerSpace_) readerSpace_ = std::make_unique<Workspace>(*shared_->table.reader);
      auto batch = std::make_unique<Batch>();
      batch->first = stretch->firstRow;
      batch->count = unscanned;
      readerSpace_->ranges = std::move(stretch->unscanned);
      shared_->fillRanges(*batch, *readerSpace_);
      tapped_.push_back(std::move(batch));
    }
    if (auto batch = std::move(stretch->scanned)) {
      batch->first = stretch->firstRow + unscanned;
      for (int64_t& row : batch->kept) row += batch->first;
      for (auto& [position, message] : batch->errors) {
        message = TableRecordErrors::tooLong(batch->kept[position], tap.maxRecordBytes());
      }
      tapped_.push_back(std::move(batch));
    }
    return;
  }
}

}  // namespace quarn
