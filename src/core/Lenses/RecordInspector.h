#pragma once
// What a click on a table row shows: "Record " and the row's number, and the record whole, as
// "name: value" lines for a delimited record or the NDJSON line pretty-printed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Tabular/TableRecordFormat.h"

namespace quarn {

struct RecordInspection {
  std::string title;
  std::string body;
  friend bool operator==(const RecordInspection&, const RecordInspection&) = default;
};

class RecordInspecting {
 public:
  virtual ~RecordInspecting() = default;
  // The row counts from 0; the title numbers it from 1.
  virtual RecordInspection inspection(int64_t row, std::span<const uint8_t> bytes, const TableRecordFormat& format,
                                      const std::vector<std::string>& columns) const = 0;
};

class RecordInspector final : public RecordInspecting {
 public:
  // Delimited: each column name with the field at its position, as far as both lists go. NDJSON:
  // the line pretty-printed with two spaces, or its text as it is when it does not format.
  RecordInspection inspection(int64_t row, std::span<const uint8_t> bytes, const TableRecordFormat& format,
                              const std::vector<std::string>& columns) const override;

  // The JSON indented by two spaces; nothing when the formatter refuses it.
  static std::optional<std::string> prettyPrintedJSON(std::span<const uint8_t> bytes);
};

}  // namespace quarn
