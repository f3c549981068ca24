/*
 * Builds each CSV record as one string and gives it to the writer whole, looking at the writer's
 * error before each record so that a failed write ends the output early.
 */
#include "Query/CSVWriter.h"

namespace quarn::CSVWriter {

std::string line(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& field = fields[i];
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      out += c;
      // The quote just copied is written a second time: a"b comes out as "a""b".
      if (c == '"') out += '"';
    }
    out += '"';
  }
  out += '\n';
  return out;
}

void stream(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
            ByteWriter& into) {
  if (into.firstError()) return;
  into.write(line(columns));
  for (const auto& row : rows) {
    if (into.firstError()) return;
    into.write(line(row));
  }
}

}  // namespace quarn::CSVWriter
