/*
 * Streams the columns and rows as CSV through a durable writer, and has the writer check for
 * errors before the callback ends.
 */
#include "Query/QueryResultExporter.h"

#include "Persistence/DurableByteStream.h"
#include "Query/CSVWriter.h"

namespace quarn::QueryResultExporter {

void exportCSV(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
               const std::filesystem::path& to) {
  DurableByteStream::write(to, [&](FileByteWriter& writer) {
    CSVWriter::stream(columns, rows, writer);
    writer.checkForError();
  });
}

}  // namespace quarn::QueryResultExporter
