#pragma once
// The fields of one delimited record (CSV or TSV) that the caller has already cut out of the
// document, line terminator excluded. Only the double quote and the delimiter are special: a
// carriage return is data, and a field is quoted only when its very first byte is a double quote.
// Malformed quoting never fails; it only changes where fields end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::CSVParser {

// An empty record has no field at all; a record ending in the delimiter ends in an empty field.
// Fields are decoded as UTF-8, each invalid sequence becoming U+FFFD.
std::vector<std::string> fields(std::span<const uint8_t> record, uint8_t delimiter);
// The same into `out`, replacing what it held; its strings' storage is reused, so a scan over
// millions of records allocates almost nothing. With `maxFieldBytes`, each field keeps only its
// first bytes (cut back to a whole character): what a view that shows a field's start needs.
void fields(std::span<const uint8_t> record, uint8_t delimiter, std::vector<std::string>& out,
            size_t maxFieldBytes = SIZE_MAX);
// Only the fields at `positions` (ascending, each once), each the same text `fields` gives it, ""
// past the record's last field; the record is walked only as far as the last position. A field
// that is its own bytes (unquoted, valid UTF-8) is a view of the record; the others are built in
// `scratch`, one string per position, whose storage is reused.
void selectedFields(std::span<const uint8_t> record, uint8_t delimiter, std::span<const int> positions,
                    std::vector<std::string_view>& out, std::vector<std::string>& scratch);

}  // namespace quarn::CSVParser
