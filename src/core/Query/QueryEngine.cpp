/*
 * Runs a read-only SQL statement over one table inside an in-memory SQLite database. attach wraps
 * the source in a virtual table named data and has to come first for a query to find it. run then
 * compiles the statement under an authorizer that refuses writes, steps through it and copies rows
 * as text until the end, a cap or a stop. The control is consulted both from SQLite's progress
 * handler and between rows, and its reason takes precedence over SQLite's own message. Failures
 * leave as QueryError.
 */
#include "Query/QueryEngine.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "Encoding/CaseMapping.h"
#include "Encoding/UTF8Decoding.h"
#include "Query/VTableContext.h"

namespace quarn {

namespace {

std::string errorMessage(sqlite3* db) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return message && *message ? message : "unknown error";
}

// The text without white space or line breaks at either end.
std::string trimmed(const std::string& text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = int32_t(text.size());
  int32_t begin = 0, end = length;
  while (begin < end) {
    int32_t at = begin;
    UChar32 c;
    U8_NEXT(s, at, end, c);
    // Ill-formed UTF-8 gives a negative c and ends the trimming, so such bytes stay in the text.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = at;
  }
  while (end > begin) {
    int32_t at = end;
    UChar32 c;
    U8_PREV(s, begin, at, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = at;
  }
  return text.substr(size_t(begin), size_t(end - begin));
}

// PRAGMAs that only report, also when given an argument (a table, an index, a count).
bool isReportingPragma(std::string_view name) {
  static const std::set<std::string, std::less<>> reporting = {
      "collation_list", "compile_options", "database_list", "foreign_key_check", "foreign_key_list", "function_list",
      "index_info",     "index_list",      "index_xinfo",   "integrity_check",   "module_list",      "pragma_list",
      "quick_check",    "table_info",      "table_list",    "table_xinfo"};
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return reporting.contains(lower);
}

int onProgress(void* control) {
  // Returning true makes SQLite interrupt the statement. Each call charges one whole interval to
  // the budget.
  return static_cast<QueryControl*>(control)->shouldStop(QueryEngine::kProgressInstructions);
}

// Puts the connection's limits and progress handler back and finalizes the statement, however the
// run ends.
class RunScope {
 public:
  RunScope(sqlite3* db, VTableContext* context, int64_t byteCap, QueryControl& control) : db_(db), context_(context) {
    // sqlite3_limit returns the value it replaces, which the destructor puts back.
    previousLength_ = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(std::min(byteCap, QueryEngine::kMaxValueBytes)));
    previousSQLLength_ = sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, QueryEngine::kMaxSQLBytes);
    sqlite3_progress_handler(db, QueryEngine::kProgressInstructions, onProgress, &control);
    if (context_) context_->control = &control;
  }
  ~RunScope() {
    // The statement goes first, so its table cursors close while the context still points at the
    // control. The handler and the context hold bare pointers to the control, so both are cleared
    // before run returns.
    sqlite3_finalize(statement);
    if (context_) context_->control = nullptr;
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, previousLength_);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, previousSQLLength_);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  sqlite3_stmt* statement = nullptr;

 private:
  sqlite3* db_;
  VTableContext* context_;
  int previousLength_;
  int previousSQLLength_;
};

}  // namespace

QueryEngine::QueryEngine() {
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails, and the destructor does not run
    // after a throwing constructor, so it is closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    throw QueryError("could not open in-memory database");
  }
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db_, authorize, this);
}

// sqlite3_close succeeds only with no statement left open, which RunScope sees to. It also drops
// the module and with it the context.
QueryEngine::~QueryEngine() { sqlite3_close(db_); }

// SQLite matches column names without regard to case, so uniqueness is judged on the lower-cased
// form: "id", "ID" and "" become "id", "ID_2" and "col3".
std::vector<std::string> QueryEngine::uniqueColumnNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = trimmed(names[i]);
    if (name.empty()) name = "col" + std::to_string(i + 1);
    std::string candidate = name;
    // Suffixed names are checked too: "a", "a_2", "a" gives "a", "a_2", "a_3".
    for (int suffix = 2; taken.contains(lowerCased(candidate)); ++suffix) {
      candidate = name + "_" + std::to_string(suffix);
    }
    taken.insert(lowerCased(candidate));
    out.push_back(std::move(candidate));
  }
  return out;
}

void QueryEngine::attach(std::shared_ptr<TabularSource> source) {
  if (auto error = source->preparationError()) throw QueryError(*error);
  loadedColumns_ = uniqueColumnNames(source->columnNames());
  if (loadedColumns_.empty()) throw QueryError("no columns to query");
  // SQLite declares no table wider than its column limit: said here, not as a failed constructor.
  if (const int most = sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1); loadedColumns_.size() > size_t(most)) {
    throw QueryError("This table has " + std::to_string(loadedColumns_.size()) + " columns; SQL can query at most " +
                     std::to_string(most) + ".");
  }
  auto context = std::make_unique<VTableContext>(std::move(source), loadedColumns_);
  context_ = context.get();
  // SQLite owns the context from here on, also when registering fails.
  if (sqlite3_create_module_v2(db_, "quarn_tab", quarnTableModule(), context.release(), releaseVTableContext) !=
      SQLITE_OK) {
    // SQLite has already released the context at this point, so the pointer would dangle.
    context_ = nullptr;
    throw QueryError(errorMessage(db_));
  }
  // The authorizer would deny the DROP and CREATE below. The flag lifts it for these two
  // statements and is cleared before a failure is thrown.
  settingUp_ = true;
  const bool created =
      sqlite3_exec(db_, "DROP TABLE IF EXISTS data", nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db_, "CREATE VIRTUAL TABLE data USING quarn_tab", nullptr, nullptr, nullptr) == SQLITE_OK;
  settingUp_ = false;
  if (!created) throw QueryError(errorMessage(db_));
}

// SQLite calls this while compiling a statement. Besides denying, it records the refusal in
// denied_, which lets run tell a forbidden statement from a faulty one.
int QueryEngine::authorize(void* engine, int action, const char* first, const char* second, const char*, const char*) {
  auto* self = static_cast<QueryEngine*>(engine);
  if (self->settingUp_) return SQLITE_OK;
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: return SQLITE_OK;
    case SQLITE_PRAGMA:
      if (!second || (first && isReportingPragma(first))) return SQLITE_OK;
      break;
    default: break;
  }
  self->denied_ = true;
  return SQLITE_DENY;
}

QueryResult QueryEngine::run(const std::string& sql, int64_t rowCap, int64_t byteCap, QueryControl& control) {
  if (rowCap < 0 || byteCap < 1) throw QueryError("Invalid query result limits");
  if (control.shouldStop(0)) throw QueryError(control.reason().value_or(QueryControl::kCancelledMessage));

  RunScope scope(db_, context_, byteCap, control);
  denied_ = false;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &scope.statement, nullptr) != SQLITE_OK) {
    // A stop or a refusal also surfaces as a failed prepare, so both are looked at before SQLite's
    // message, which would hide the real cause.
    if (auto reason = control.reason()) throw QueryError(*reason);
    if (denied_) throw QueryError(kReadOnlyMessage);
    throw QueryError(errorMessage(db_));
  }
  sqlite3_stmt* statement = scope.statement;
  // Only white space or comments: there is nothing to run.
  if (!statement) throw QueryError("The query holds no SQL statement");
  if (!sqlite3_stmt_readonly(statement)) throw QueryError(kReadOnlyMessage);

  QueryResult result;
  const int columnCount = sqlite3_column_count(statement);
  for (int i = 0; i < columnCount; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    result.columns.push_back(name ? name : "col" + std::to_string(i));
  }

  int64_t used = 0;
  for (;;) {
    // The progress handler fires only at intervals, so budget and deadline are also checked before
    // each step.
    if (auto reason = control.checkBetweenRows()) throw QueryError(*reason);
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE) break;
    if (code != SQLITE_ROW) {
      if (auto reason = control.reason()) throw QueryError(*reason);
      throw QueryError(errorMessage(db_));
    }
    // Tested once a further row has arrived, so a result of exactly rowCap rows is not marked as
    // truncated.
    if (int64_t(result.rows.size()) == rowCap) {
      result.truncation = QueryTruncation::rowLimit;
      break;
    }
    // A row costs 8 bytes, each cell 16 plus its text, so the result stays near the cap in memory.
    const int64_t remaining = byteCap - used;
    // A row holding "abc" and a NULL costs 8 + (16 + 3) + 16 = 43 bytes.
    int64_t cost = 8;
    std::vector<std::string> row;
    row.reserve(size_t(columnCount));
    bool fits = cost <= remaining;
    for (int i = 0; fits && i < columnCount; ++i) {
      // The type is read before sqlite3_column_text, which may convert the value. NULL becomes an
      // empty string in the result, just like an empty text.
      if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
        cost += 16;
        row.emplace_back();
      } else {
        const auto* text = sqlite3_column_text(statement, i);
        const int64_t bytes = sqlite3_column_bytes(statement, i);
        cost += 16 + bytes;
        // Text over the cap is never copied. What fits must be, because SQLite's pointer does not
        // outlast the next step.
        if (cost <= remaining) row.push_back(decodeUTF8Replacing(std::span<const uint8_t>(text, size_t(bytes))));
      }
      fits = cost <= remaining;
    }
    if (!fits) {
      // The row that broke the cap is dropped whole, so the result holds complete rows only.
      result.truncation = QueryTruncation::byteLimit;
      break;
    }
    used += cost;
    result.rows.push_back(std::move(row));
    // A stop that came in during this row discards the rows gathered so far: the run ends in an
    // error, not a partial result.
    if (auto reason = control.reason()) throw QueryError(*reason);
  }
  return result;
}

}  // namespace quarn
