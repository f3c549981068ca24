#pragma once
// Writes a query result to a CSV file atomically: the target is replaced, its owner, permissions and
// access-control list kept, only once every byte has been written; a failed export leaves it as it
// was.
#include <filesystem>
#include <string>
#include <vector>

namespace quarn::QueryResultExporter {

// Throws the errors of the atomic output (AtomicSaver::SaveError) and of the file writer.
void exportCSV(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
               const std::filesystem::path& to);

}  // namespace quarn::QueryResultExporter
