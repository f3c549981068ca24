#pragma once
// Types a cell's text the way SQLite's NUMERIC affinity would: integers, reals and text. SQLite's
// own answer comes from binding the text to a private "SELECT ?1" and asking for the value's
// numeric type, which costs a statement step per cell; plain integers and decimals, and text that
// cannot be a number at all, are typed here instead with the same result, and only the rest goes
// through the statement.
#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace quarn {

class SQLiteNumericValues {
 public:
  // Throws QueryError "could not initialize SQL numeric conversion".
  SQLiteNumericValues();
  ~SQLiteNumericValues();
  SQLiteNumericValues(const SQLiteNumericValues&) = delete;
  SQLiteNumericValues& operator=(const SQLiteNumericValues&) = delete;

  // Sets the typed value of the text as the result of the context; an SQLite result code, 0 when
  // it succeeded. Integral reals below 2^63 in magnitude become integers.
  int result(std::string_view text, sqlite3_context* context);
  // The same, always through the statement (the reference the shortcuts are checked against).
  int resultThroughStatement(std::string_view text, sqlite3_context* context);

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace quarn
