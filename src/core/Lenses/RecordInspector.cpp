/*
 * Builds the title and body for one record. An NDJSON line runs through the streaming formatter
 * into memory, and its plain text is used if that fails; a delimited record is split by the CSV
 * parser and matched by position with the caller's column names.
 */
#include "Lenses/RecordInspector.h"

#include "Encoding/UTF8Decoding.h"
#include "Format/JSONStreamingFormatter.h"
#include "Model/ByteWriter.h"
#include "Model/DocumentByteReader.h"
#include "Tabular/CSVParser.h"

namespace quarn {

namespace {
std::span<const uint8_t> trimmedLine(std::span<const uint8_t> bytes) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\t' || bytes[end - 1] == '\r' || bytes[end - 1] == ' ')) --end;
  return bytes.first(end);
}
}  // namespace

RecordInspection RecordInspector::inspection(int64_t row, std::span<const uint8_t> bytes,
                                             const TableRecordFormat& format,
                                             const std::vector<std::string>& columns) const {
  RecordInspection out{"Record " + std::to_string(row + 1), {}};
  if (format.isNDJSON()) {
    // Formatting works on a trimmed copy, while the fallback decodes the bytes as they came,
    // trailing blanks included.
    std::optional<std::string> pretty = prettyPrintedJSON(bytes);
    out.body = pretty ? std::move(*pretty) : decodeUTF8Replacing(bytes);
    return out;
  }
  const std::vector<std::string> fields = CSVParser::fields(bytes, format.delimiter());
  // Stops at the shorter list: three fields against five names give three lines.
  const size_t pairs = std::min(fields.size(), columns.size());
  for (size_t i = 0; i < pairs; ++i) {
    if (i > 0) out.body += '\n';
    out.body += columns[i] + ": " + fields[i];
  }
  return out;
}

std::optional<std::string> RecordInspector::prettyPrintedJSON(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> line = trimmedLine(bytes);
  ArrayByteReader reading(Bytes(line.begin(), line.end()));
  InMemoryByteWriter into;
  try {
    JSONStreamingFormatter().format(reading, into, FormatOptions{"  "});
  } catch (const std::exception&) {
    // The formatter may have written part of its output before it threw; that part is dropped with
    // the local writer.
    return std::nullopt;
  }
  return decodeUTF8Replacing(into.bytes);
}

}  // namespace quarn
