#pragma once
// A pass over the table lens's records in order for a query: batches of consecutive rows are read
// and parsed on workers of the pool ahead of the reader, only the columns the query reads are
// parsed, and rows the query's test rejects are dropped there. Batches are handed over in row
// order, so the reader sees exactly the rows, cells and record errors a row-by-row read would
// give. Over a growing row source (a record index still running) a batch waits until its rows are
// fixed; a source that can hand its records over as it finds them (RecordTap) has the records from
// then on parsed by its own workers, where it read them, and the pass takes them from there.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Model/DocumentByteReader.h"
#include "Rendering/RowSource.h"
#include "Tabular/TableRecordFormat.h"
#include "Tabular/TabularSource.h"

namespace quarn {

// The texts of the errors that make a record unreadable; records are numbered from 1.
namespace TableRecordErrors {
std::string invalidRange(int64_t row);
std::string tooLong(int64_t row, int64_t limit);
std::string unreadable(int64_t row, int64_t at);
}  // namespace TableRecordErrors

class TableRowScan final : public RowScan {
 public:
  struct Table {
    // Fixed rows, or a GrowingRowSource whose rows are waited for.
    std::shared_ptr<RowSource> rows;
    std::shared_ptr<DocumentByteReader> reader;
    TableRecordFormat format;
    std::vector<std::string> columnNames;
    int64_t maxRecordBytes = 0;
    // The memory that stretches of records a source's workers handed over may hold while they
    // wait for the reader. Past it the source does not wait for a slow reader: the tap closes,
    // and the rows from there on are read from the published rows.
    size_t tappedBytesAhead = size_t(64) << 20;
  };
  // Rows per batch, and how many batches may wait ahead of the reader per worker.
  static constexpr int64_t kBatchRows = 8192;
  static constexpr int kBatchesAheadPerWorker = 2;

  // With 0 workers every batch is made on the reader's thread when it is needed; a small fixed
  // table is always read that way.
  TableRowScan(Table table, RowScanRequest request, int workers = defaultWorkers());
  // The rows from `firstRow` on, read from the published rows only (no tap).
  TableRowScan(Table table, RowScanRequest request, int workers, int64_t firstRow);
  // Stops the workers and waits for them.
  ~TableRowScan() override;

  bool next(Row& row) override;
  int64_t rowsKnown() const override { return rowsKnown_; }

  // One less than the processors, at most 8 and at least 1.
  static int defaultWorkers();

 private:
  TableRowScan(Table table, RowScanRequest request, int workers, int64_t firstRow, bool tapped);

  struct Batch;
  struct Workspace;
  struct Shared;
  class Tap;
  void take(int64_t number);
  // The next stretch the source handed over, as batches; ends the pass after the last.
  void takeTapped();

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Batch> current_;
  // Batches of the stretch being read; reading from the tap once the rows before it are read.
  std::deque<std::unique_ptr<Batch>> tapped_;
  bool tapping_ = false;
  // Reads the records handed over unscanned; made when the first comes.
  std::unique_ptr<Workspace> readerSpace_;
  // The rows after those the tap queued before it closed; made when they are reached.
  std::unique_ptr<TableRowScan> rest_;
  int64_t nextBatch_ = 0;
  size_t position_ = 0;  // the next kept row of the current batch
  size_t nextError_ = 0;
  int64_t rowsKnown_ = 0;
  bool ended_ = false;
  std::vector<std::string_view> cells_;
};

}  // namespace quarn
