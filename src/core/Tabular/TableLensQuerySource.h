#pragma once
// The records of the table lens as a query source: a fixed snapshot of its rows (or the rows of a
// record index still running, fixed as they are found) over the bytes of a stable copy of the
// document, each record parsed into cells by the table's format. A query's pass over the rows reads
// and parses them in batches on worker threads (TableRowScan); single rows are read through one
// read-ahead block. Each run first checks that the document's file is still the one its snapshot
// was read from.
#include <memory>

#include "Model/ContentProvider.h"
#include "Model/DocumentByteReader.h"
#include "Model/ReadAheadBlock.h"
#include "Rendering/RowSource.h"
#include "Tabular/TableRecordFormat.h"
#include "Tabular/TabularSource.h"

namespace quarn {

class TableLensQuerySource final : public TabularSource {
 public:
  // A longer record fails the statement whole rather than giving a cut value.
  static constexpr int64_t kMaxRecordBytes = 262'144;

  // The rows must not change once counted (a snapshot, or a GrowingRowSource) and the reader must
  // read the same bytes.
  TableLensQuerySource(std::shared_ptr<RowSource> source, std::shared_ptr<DocumentByteReader> reader,
                       TableRecordFormat format, std::vector<std::string> columnNames,
                       int64_t readAheadBytes = ReadAheadBlock::kDefaultBlockSize);

  const std::vector<std::string>& columnNames() const override { return columnNames_; }
  int64_t rowCount() const override { return source->rowCount(); }
  int64_t byteCount() const override { return reader->byteCount(); }
  // Once the document's file is no longer the one it was opened from (rewritten in place, replaced,
  // deleted), its bytes may have changed under the snapshot: "This file changed on disk."
  std::optional<std::string> preparationError() const override;
  std::vector<std::string> row(int64_t index) override;
  void readRow(int64_t index, std::vector<std::string>& cells) override;
  std::unique_ptr<RowScan> scan(RowScanRequest request) override;

  const std::shared_ptr<RowSource> source;
  const std::shared_ptr<DocumentByteReader> reader;
  const TableRecordFormat format;

 private:
  std::vector<std::string> columnNames_;
  ReadAheadBlock readAhead_;
  // The file the snapshot's original bytes come from; none for bytes in memory.
  std::shared_ptr<const FileBaselineProviding> baseline_;
};

}  // namespace quarn
