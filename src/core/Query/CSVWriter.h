#pragma once
// Query results as CSV: UTF-8, fields joined by "," and every record ending in one line feed. A
// field holding a comma, a double quote, a carriage return or a line feed is quoted with its quotes
// doubled; nothing else is quoted, an empty field included.
#include <string>
#include <vector>

#include "Model/ByteWriter.h"

namespace quarn::CSVWriter {

std::string line(const std::vector<std::string>& fields);
// The header record, then one record per row; nothing more once the writer holds an error, which
// is left for the caller to check.
void stream(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
            ByteWriter& into);

}  // namespace quarn::CSVWriter
