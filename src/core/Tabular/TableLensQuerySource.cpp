/*
 * Serves table records to queries by two routes. A single row has its index, byte range and length
 * checked before its bytes are read through the read-ahead block and split into cells by the
 * format. A pass over many rows goes to a separate scan object, which shares the rows and reader
 * but not that block.
 */
#include "Tabular/TableLensQuerySource.h"

#include "External/ExternalChangeHandling.h"
#include "Model/SavePlanSource.h"
#include "Tabular/TableRowScan.h"

namespace quarn {

TableLensQuerySource::TableLensQuerySource(std::shared_ptr<RowSource> source,
                                           std::shared_ptr<DocumentByteReader> reader, TableRecordFormat format,
                                           std::vector<std::string> columnNames, int64_t readAheadBytes)
    : source(std::move(source)),
      reader(std::move(reader)),
      format(format),
      columnNames_(std::move(columnNames)),
      readAhead_(*this->reader, readAheadBytes) {
  // Without such a reader or provider baseline_ stays null, and preparationError then reports
  // nothing.
  if (const auto* document = dynamic_cast<const SavePlanSource*>(this->reader.get())) {
    baseline_ = std::dynamic_pointer_cast<const FileBaselineProviding>(document->contentProvider());
  }
}

std::optional<std::string> TableLensQuerySource::preparationError() const {
  if (baseline_ && !baseline_->fileMatchesBaseline()) return std::string(ExternalChangeText::changed);
  return std::nullopt;
}

std::vector<std::string> TableLensQuerySource::row(int64_t index) {
  std::vector<std::string> cells;
  readRow(index, cells);
  return cells;
}

void TableLensQuerySource::readRow(int64_t index, std::vector<std::string>& cells) {
  if (index < 0 || index >= source->rowCount()) throw QueryError("SQL record index is out of bounds");
  const ByteRange range = source->byteRange(index);
  if (range.lower < 0 || range.upper > reader->byteCount()) throw QueryError(TableRecordErrors::invalidRange(index));
  // Exactly 262,144 bytes still passes; one more throws before anything is read.
  if (range.count() > kMaxRecordBytes) throw QueryError(TableRecordErrors::tooLong(index, kMaxRecordBytes));
  if (range.isEmpty()) {
    // An empty record needs no read, but still gives one empty cell per column.
    cells.assign(columnNames_.size(), std::string());
    return;
  }
  ReadAheadBlock::Slice slice = readAhead_.read(range);
  if (slice.failedAt >= 0) throw QueryError(TableRecordErrors::unreadable(index, slice.failedAt));
  format.cells(slice.bytes, columnNames_, cells);
}

std::unique_ptr<RowScan> TableLensQuerySource::scan(RowScanRequest request) {
  // Passing the same limit makes a scan refuse the same overlong records as readRow.
  return std::make_unique<TableRowScan>(TableRowScan::Table{source, reader, format, columnNames_, kMaxRecordBytes},
                                        std::move(request));
}

}  // namespace quarn
