#include "Tabular/TableLensQuerySource.h"

#include "External/ExternalChangeHandling.h"
#include "Model/SavePlanSource.h"

namespace quarn {

TableLensQuerySource::TableLensQuerySource(std::shared_ptr<RowSource> source,
                                           std::shared_ptr<DocumentByteReader> reader, TableRecordFormat format,
                                           std::vector<std::string> columnNames, int64_t readAheadBytes)
    : source(std::move(source)),
      reader(std::move(reader)),
      format(format),
      columnNames_(std::move(columnNames)),
      readAhead_(*this->reader, readAheadBytes) {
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
  // Records are numbered from 1 in messages.
  auto record = [index] { return std::to_string(index + 1); };
  const ByteRange range = source->byteRange(index);
  if (range.lower < 0 || range.upper > reader->byteCount()) {
    throw QueryError("SQL record " + record() + " has an invalid byte range");
  }
  if (range.count() > kMaxRecordBytes) {
    throw QueryError("SQL record " + record() + " exceeds the " + std::to_string(kMaxRecordBytes) +
                     "-byte query limit. No partial value was used.");
  }
  if (range.isEmpty()) {
    cells.assign(columnNames_.size(), std::string());
    return;
  }
  ReadAheadBlock::Slice slice = readAhead_.read(range);
  if (slice.failedAt >= 0) {
    throw QueryError("Could not read complete SQL record " + record() + " at byte " + std::to_string(slice.failedAt));
  }
  format.cells(slice.bytes, columnNames_, cells);
}

}  // namespace quarn
