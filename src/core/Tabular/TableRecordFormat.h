#pragma once
// How a table's records are written, and the one way a record becomes cells: exactly one cell per
// column, so the table and its SQL see the same cells for the same bytes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class TableRecordFormat {
 public:
  // A delimited record: "," for CSV, a tab for TSV.
  static TableRecordFormat delimited(uint8_t delimiter) { return TableRecordFormat(false, delimiter); }
  // One JSON object per line.
  static TableRecordFormat ndjson() { return TableRecordFormat(true, 0); }

  bool isNDJSON() const { return ndjson_; }
  uint8_t delimiter() const { return delimiter_; }

  // Delimited: the record's fields, "" where it has fewer than there are columns, extra fields
  // dropped. NDJSON: the object's text for each column name, "" where it lacks the key, all ""
  // when the line is not an object. Nothing at all without columns.
  std::vector<std::string> cells(std::span<const uint8_t> record, const std::vector<std::string>& columns) const;
  // The same into `out`, reusing its storage.
  void cells(std::span<const uint8_t> record, const std::vector<std::string>& columns,
             std::vector<std::string>& out) const;

  // Only the cells at `positions` (ascending, each below columns.size()), the same texts `cells`
  // gives them; views of the record where a cell is its own bytes, else of `scratch`.
  void selectedCells(std::span<const uint8_t> record, const std::vector<std::string>& columns,
                     std::span<const int> positions, std::vector<std::string_view>& out,
                     std::vector<std::string>& scratch) const;

  friend bool operator==(const TableRecordFormat&, const TableRecordFormat&) = default;

 private:
  TableRecordFormat(bool ndjson, uint8_t delimiter) : ndjson_(ndjson), delimiter_(delimiter) {}
  bool ndjson_;
  uint8_t delimiter_;
};

}  // namespace quarn
