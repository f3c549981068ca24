#include "Tabular/TableRowScan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Model/ReadAheadBlock.h"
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

struct TableRowScan::Batch {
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
};

struct TableRowScan::Shared {
  // What one maker of batches reuses from one batch to the next.
  struct Workspace {
    explicit Workspace(DocumentByteReader& reader) : block(reader) {}
    ReadAheadBlock block;
    Bytes span;
    std::vector<ByteRange> ranges;
    std::vector<std::string_view> cells;
    std::vector<std::string> scratch;
  };

  Shared(Table table, RowScanRequest request, int workers)
      : table(std::move(table)),
        request(std::move(request)),
        growing(dynamic_cast<GrowingRowSource*>(this->table.rows.get())),
        workers(workers) {}

  const Table table;
  const RowScanRequest request;
  GrowingRowSource* const growing;
  const int workers;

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
    batch.first = number * kBatchRows;
    const int64_t wanted = batch.first + kBatchRows;
    int64_t available;
    if (growing) {
      for (;;) {
        const GrowingRowSource::Published published = growing->waitForRows(wanted - 1, kPoll);
        available = std::min(published.rows, wanted);
        if (published.rows >= wanted) break;
        if (published.complete) {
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
    const std::vector<int>& positions = request.columns;
    const size_t width = positions.size();
    if (width == 0) {
      // Nothing of the records is read: every row is handed over as it is.
      batch.kept.resize(size_t(batch.count));
      for (int64_t i = 0; i < batch.count; ++i) batch.kept[size_t(i)] = batch.first + i;
      return;
    }
    std::vector<ByteRange>& ranges = space.ranges;
    ranges.resize(size_t(batch.count));
    table.rows->byteRanges(batch.first, ranges);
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

    auto keepError = [&](int64_t row, std::string message) {
      batch.kept.push_back(row);
      batch.cells.resize(batch.cells.size() + width);
      batch.errors.emplace_back(batch.kept.size() - 1, std::move(message));
    };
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
      table.format.selectedCells(bytes, table.columnNames, positions, space.cells, space.scratch);
      if (request.keep && !request.keep(space.cells)) continue;
      batch.kept.push_back(row);
      for (std::string_view cell : space.cells) {
        batch.cells.emplace_back(batch.text.size(), cell.size());
        batch.text.append(cell);
      }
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
        batch->first = number * kBatchRows;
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

TableRowScan::TableRowScan(Table table, RowScanRequest request, int workers) {
  // A small fixed table is read on the reader's thread: workers would cost more than they save.
  const bool growing = dynamic_cast<GrowingRowSource*>(table.rows.get()) != nullptr;
  if (!growing && table.rows->rowCount() <= 2 * kBatchRows) workers = 0;
  shared_ = std::make_shared<Shared>(std::move(table), std::move(request), std::max(workers, 0));
  shared_->running = shared_->workers;
  for (int i = 0; i < shared_->workers; ++i) GlobalQueue::async([shared = shared_] { shared->work(); });
}

TableRowScan::~TableRowScan() {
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
    Shared::Workspace space(*shared.table.reader);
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
        ended_ = true;
        return false;
      }
    }
    current_.reset();
    take(nextBatch_++);
    position_ = 0;
    nextError_ = 0;
  }
}

}  // namespace quarn
