#pragma once
// Tables for the query tests: a CSV text indexed by the real record index and read through the
// table lens's query source, and a source of fixed cells.
#include <memory>
#include <string_view>

#include "Model/DocumentByteReader.h"
#include "Tabular/CSVRecordIndex.h"
#include "Tabular/TableLensQuerySource.h"

namespace quarn::test {

// The finished record index of the reader's bytes.
std::shared_ptr<CSVRecordIndex> finishedIndex(std::shared_ptr<DocumentByteReader> reader, uint8_t delimiter = ',');

// The records below the header, columns named by the header, as the table lens hands them to SQL.
std::shared_ptr<TableLensQuerySource> csvTable(std::shared_ptr<DocumentByteReader> reader);
std::shared_ptr<TableLensQuerySource> csvTable(std::string_view csv);

// Fixed rows of cells.
class CellsSource final : public TabularSource {
 public:
  CellsSource(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  const std::vector<std::string>& columnNames() const override { return columns_; }
  int64_t rowCount() const override { return int64_t(rows_.size()); }
  std::optional<std::string> preparationError() const override { return std::nullopt; }
  std::vector<std::string> row(int64_t index) override {
    ++reads;
    return rows_.at(size_t(index));
  }

  int reads = 0;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace quarn::test
