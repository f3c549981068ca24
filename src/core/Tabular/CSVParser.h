#pragma once
// The fields of one delimited record (CSV or TSV) that the caller has already cut out of the
// document, line terminator excluded. Only the double quote and the delimiter are special: a
// carriage return is data, and a field is quoted only when its very first byte is a double quote.
// Malformed quoting never fails; it only changes where fields end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

}  // namespace quarn::CSVParser
