#pragma once
// What a query sees of a table: column names and rows of text cells. Rows are read one at a time
// on the query's thread, in order for a plain scan.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tabular/QueryError.h"

namespace quarn {

// What a pass over a table's rows in order needs of them.
struct RowScanRequest {
  // The positions of the columns read, ascending; a row's cells come in this order.
  std::vector<int> columns;
  // Called on worker threads with a row's cells; false means the reader would reject the row, which
  // is then never handed over. Rows whose record cannot be read are always handed over.
  std::function<bool(std::span<const std::string_view> cells)> keep;
  // Texts that cells must be, byte for byte, for keep to pass the row: (index among the cells read,
  // text). A pass may test them first, without a call, and drop a row that fails one; keep still
  // decides on the others.
  std::vector<std::pair<size_t, std::string>> mustEqual;
  // Asked while the pass waits for rows a source is still finding: a reason ends the pass with it.
  std::function<std::optional<std::string>()> stopReason;
};

// A pass over the rows in order, the records read and parsed ahead of the reader.
class RowScan {
 public:
  virtual ~RowScan() = default;
  struct Row {
    int64_t index = -1;
    // The request's cells; empty when the record could not be read.
    std::span<const std::string_view> cells;
    // Why the record could not be read; null when it was.
    const std::string* error = nullptr;
  };
  // The next row that was not rejected; false after the last. The row stays valid until the next
  // call. Throws QueryError when the rows cannot be known (the source stopped, a stop reason).
  virtual bool next(Row& row) = 0;
  // The rows of the table known so far, rejected ones included; all of them after the last row.
  virtual int64_t rowsKnown() const = 0;
};

class TabularSource {
 public:
  virtual ~TabularSource() = default;
  virtual const std::vector<std::string>& columnNames() const = 0;
  virtual int64_t rowCount() const = 0;
  // The bytes the rows are read from, as far as known; the query's limits grow with them.
  virtual int64_t byteCount() const { return 0; }
  // Set when the table cannot be queried: why.
  virtual std::optional<std::string> preparationError() const = 0;
  // The cells of a row counted from 0, one per column. Throws QueryError.
  virtual std::vector<std::string> row(int64_t index) = 0;
  // The same into `cells`, replacing what it held; sources that can reuse its storage do.
  virtual void readRow(int64_t index, std::vector<std::string>& cells) { cells = row(index); }
  // A pass over all rows in order; nothing from sources that are read row by row.
  virtual std::unique_ptr<RowScan> scan(RowScanRequest request) { return nullptr; }
};

// Handed over instead of the table when its rows cannot be queried; carries only the reason.
class UnavailableTabularSource final : public TabularSource {
 public:
  UnavailableTabularSource(std::vector<std::string> columnNames, std::optional<std::string> preparationError)
      : columnNames_(std::move(columnNames)), preparationError_(std::move(preparationError)) {}

  const std::vector<std::string>& columnNames() const override { return columnNames_; }
  int64_t rowCount() const override { return 0; }
  std::optional<std::string> preparationError() const override { return preparationError_; }
  std::vector<std::string> row(int64_t) override { throw QueryError(preparationError_.value_or("Table unavailable")); }

 private:
  std::vector<std::string> columnNames_;
  std::optional<std::string> preparationError_;
};

}  // namespace quarn
