/*
 * Maps a record's bytes to cells, by field position for delimited text and by key lookup for
 * NDJSON. Either all columns are filled, or just chosen positions as views that avoid building the
 * cells nobody asked for.
 */
#include "Tabular/TableRecordFormat.h"

#include "Tabular/CSVParser.h"
#include "Tabular/NDJSONParser.h"

namespace quarn {

std::vector<std::string> TableRecordFormat::cells(std::span<const uint8_t> record,
                                                  const std::vector<std::string>& columns) const {
  std::vector<std::string> out;
  cells(record, columns, out);
  return out;
}

void TableRecordFormat::cells(std::span<const uint8_t> record, const std::vector<std::string>& columns,
                              std::vector<std::string>& out) const {
  if (columns.empty()) {
    out.clear();
    return;
  }
  if (!ndjson_) {
    CSVParser::fields(record, delimiter_, out);
    // With three columns, "a,b" becomes a, b and "", and "a,b,c,d" loses d.
    out.resize(columns.size());
    return;
  }
  // Filled before parsing, so a line that isn't an object and a missing key both leave "". A JSON
  // null differs: it gives "null".
  out.assign(columns.size(), std::string());
  auto object = NDJSONParser::object(record);
  if (!object) return;
  for (size_t i = 0; i < columns.size(); ++i) {
    auto found = object->find(columns[i]);
    if (found != object->end()) out[i] = found->second;
  }
}

void TableRecordFormat::selectedCells(std::span<const uint8_t> record, const std::vector<std::string>& columns,
                                      std::span<const int> positions, std::vector<std::string_view>& out,
                                      std::vector<std::string>& scratch) const {
  if (!ndjson_) {
    CSVParser::selectedFields(record, delimiter_, positions, out, scratch);
    return;
  }
  out.assign(positions.size(), std::string_view());
  if (positions.empty()) return;
  auto object = NDJSONParser::object(record);
  if (!object) return;
  // Sized before any view is taken, since growing it inside the loop could move strings that out
  // already points into. The texts are copied here because the parsed object dies on return.
  if (scratch.size() < positions.size()) scratch.resize(positions.size());
  for (size_t k = 0; k < positions.size(); ++k) {
    // Results are indexed by k, not by column: positions {0, 4} fill out[0] and out[1].
    auto found = object->find(columns[size_t(positions[k])]);
    if (found == object->end()) continue;
    scratch[k] = found->second;
    out[k] = scratch[k];
  }
}

}  // namespace quarn
