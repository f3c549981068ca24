#include "Tabular/TableRecordFormat.h"

#include "Tabular/CSVParser.h"
#include "Tabular/NDJSONParser.h"

namespace quarn {

std::vector<std::string> TableRecordFormat::cells(std::span<const uint8_t> record,
                                                  const std::vector<std::string>& columns) const {
  if (columns.empty()) return {};
  if (!ndjson_) {
    std::vector<std::string> fields = CSVParser::fields(record, delimiter_);
    fields.resize(columns.size());
    return fields;
  }
  std::vector<std::string> out(columns.size());
  auto object = NDJSONParser::object(record);
  if (!object) return out;
  for (size_t i = 0; i < columns.size(); ++i) {
    auto found = object->find(columns[i]);
    if (found != object->end()) out[i] = found->second;
  }
  return out;
}

}  // namespace quarn
