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

// What NUMERIC affinity makes of a text, for the texts whose answer is plain: an optional minus and
// at most 18 digits is that integer; an optional minus, digits, a point and digits (17 digits in
// all at most) is the real SQLite's own reading gives; text that does not begin like a number is
// text. Everything else (white space, a plus sign, exponents, more digits) is `unknown`: only
// SQLite can tell.
struct NumericText {
  enum Kind { integer, real, text, unknown } kind;
  int64_t integerValue = 0;
  double realValue = 0;
  static NumericText of(std::string_view text);
};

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
