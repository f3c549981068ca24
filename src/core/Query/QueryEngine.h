#pragma once
// Runs one SQL statement over one table, within limits on rows, bytes, work and time, and stops
// at once when its control says so. Each engine is a fresh private in-memory database in which the
// table is the read-only virtual table `data`; it lives for one run.
//
// Only reading is possible: an authorizer refuses ATTACH, DETACH, every write and every PRAGMA
// that changes a setting while the statement is prepared, no database may be attached, the
// connection is defensive and never loads extensions. ATTACH counts as read-only to SQLite and
// would create a file wherever it is told to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Query/QueryControl.h"
#include "Query/QueryResult.h"
#include "Tabular/TabularSource.h"

struct sqlite3;

namespace quarn {

class VTableContext;

class QueryEngine {
 public:
  static constexpr int64_t kMaxValueBytes = 8'388'608;
  static constexpr int kMaxSQLBytes = 262'144;
  static constexpr int kProgressInstructions = 1'000;
  static constexpr const char* kReadOnlyMessage = "Only read-only SQL queries are supported";

  // Throws QueryError "could not open in-memory database".
  QueryEngine();
  ~QueryEngine();
  QueryEngine(const QueryEngine&) = delete;
  QueryEngine& operator=(const QueryEngine&) = delete;

  // Makes the source the table `data`, its columns named by uniqueColumnNames. Throws the source's
  // preparation error, "no columns to query", or SQLite's message.
  void attach(std::shared_ptr<TabularSource> source);
  // Runs the first statement of the text (the rest is ignored). A result cut short by the row or
  // byte cap carries its truncation; every failure throws QueryError and returns no rows.
  QueryResult run(const std::string& sql, int64_t rowCap, int64_t byteCap, QueryControl& control);

  // Names trimmed of white space, "col" and the position (from 1) for an empty one, and "_2",
  // "_3", ... appended to a name already given out ignoring case.
  static std::vector<std::string> uniqueColumnNames(const std::vector<std::string>& names);

  const std::vector<std::string>& loadedColumns() const { return loadedColumns_; }
  sqlite3* database() const { return db_; }

 private:
  static int authorize(void* engine, int action, const char* first, const char* second, const char*, const char*);

  sqlite3* db_ = nullptr;
  std::vector<std::string> loadedColumns_;
  // The attached table's state, which SQLite owns; it lives as long as the database.
  VTableContext* context_ = nullptr;
  // attach's own statements create the table; nothing else may change the schema.
  bool settingUp_ = false;
  // The authorizer refused something in the statement being prepared.
  bool denied_ = false;
};

}  // namespace quarn
