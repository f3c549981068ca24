#pragma once
// The rows of one statement as text, and why the rows stop early when they do.
#include <optional>
#include <string>
#include <vector>

namespace quarn {

enum class QueryTruncation { rowLimit, byteLimit };

// What the user is shown: "row limit" or "memory limit".
inline const char* displayName(QueryTruncation truncation) {
  return truncation == QueryTruncation::rowLimit ? "row limit" : "memory limit";
}

struct QueryResult {
  std::vector<std::string> columns;
  // One cell per result column, in step order; NULL is the empty string.
  std::vector<std::vector<std::string>> rows;
  // Empty when the statement ran to its end.
  std::optional<QueryTruncation> truncation;
  friend bool operator==(const QueryResult&, const QueryResult&) = default;
};

}  // namespace quarn
