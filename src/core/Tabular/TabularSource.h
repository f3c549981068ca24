#pragma once
// What a query sees of a table: column names and rows of text cells. Rows are read one at a time
// on the query's thread, in order for a plain scan.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tabular/QueryError.h"

namespace quarn {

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
