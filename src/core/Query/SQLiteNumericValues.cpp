/*
 * Hands a cell's text to SQLite as an integer, a real or text. NumericText::of settles the plain
 * forms alone, and result sends those it calls unknown to one prepared statement kept for the
 * object's lifetime. Both routes pass reals through resultReal, so a whole real such as 3.0
 * becomes the integer 3 either way.
 */
#include "Query/SQLiteNumericValues.h"

#include <cmath>

#include "Tabular/QueryError.h"

namespace quarn {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// SQLite's white space, which its number reading skips around a number.
bool isSQLiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 10^e as SQLite computes its scale: by squaring in long double.
long double powerOfTen(int e) {
  long double x = 10.0L, r = 1.0L;
  for (;;) {
    // For e = 5 the low bit makes r 10, x grows to 100 and then 10000, and the last bit makes r
    // 100000.
    if (e & 1) r *= x;
    e >>= 1;
    if (e == 0) break;
    x *= x;
  }
  return r;
}

void resultReal(double value, sqlite3_context* context) {
  // The bound is strict because 2^63 itself does not fit int64_t; infinity fails it, and
  // not-a-number fails the first comparison.
  if (value == std::trunc(value) && std::fabs(value) < 9223372036854775808.0) {
    sqlite3_result_int64(context, int64_t(value));
  } else {
    sqlite3_result_double(context, value);
  }
}

}  // namespace

// A real is computed as SQLite's own reading does: the digits as one integer, trailing zeros of
// the fraction dropped, divided by a power of ten in long double.
NumericText NumericText::of(std::string_view text) {
  using Typed = NumericText;
  if (text.empty()) return {Typed::text};
  const char first = text[0];
  if (!isDigit(first) && first != '-' && first != '+' && first != '.' && !isSQLiteSpace(first)) return {Typed::text};
  const size_t n = text.size();
  const bool negative = first == '-';
  size_t i = negative ? 1 : 0;
  const size_t integerStart = i;
  while (i < n && isDigit(text[i])) ++i;
  const size_t integerDigits = i - integerStart;
  // "+5", ".5" and " 5" have no digit counted at this point, so they end here as unknown.
  if (integerDigits == 0 || integerDigits > 18) return {Typed::unknown};
  // Read once counted: more digits than 18 would overflow before they were refused.
  int64_t significand = 0;
  for (size_t k = integerStart; k < i; ++k) significand = significand * 10 + (text[k] - '0');
  if (i == n) return {Typed::integer, negative ? -significand : significand};
  if (text[i] != '.') return {Typed::unknown};
  const size_t fractionStart = ++i;
  while (i < n && isDigit(text[i])) ++i;
  const size_t fractionDigits = i - fractionStart;
  // Refuses "1." for its missing fraction and "1.5e3" for what follows the digits.
  if (i != n || fractionDigits == 0 || integerDigits + fractionDigits > 17) return {Typed::unknown};
  for (size_t k = fractionStart; k < n; ++k) significand = significand * 10 + (text[k] - '0');
  // Zero returns early because an integer significand cannot carry the minus of "-0.0".
  if (significand == 0) return {Typed::real, 0, negative ? -0.0 : 0.0};
  int e = int(fractionDigits);
  // "2.50" goes from 250 with e = 2 to 25 with e = 1, giving 25 / 10; "3.00" ends at 3 with e = 0
  // and needs no division.
  while (e > 0 && significand % 10 == 0) {
    significand /= 10;
    --e;
  }
  if (negative) significand = -significand;
  const double value = e == 0 ? double(significand) : double(significand / powerOfTen(e));
  return {Typed::real, 0, value};
}

SQLiteNumericValues::SQLiteNumericValues() {
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT ?1", -1, &statement_, nullptr) != SQLITE_OK || !statement_) {
    // The destructor does not run when the constructor throws, and a failed sqlite3_open can still
    // leave a handle to close. Both calls accept null.
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
    throw QueryError("could not initialize SQL numeric conversion");
  }
}

SQLiteNumericValues::~SQLiteNumericValues() {
  // The statement goes first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(statement_);
  sqlite3_close(db_);
}

int SQLiteNumericValues::result(std::string_view text, sqlite3_context* context) {
  const NumericText typed = NumericText::of(text);
  switch (typed.kind) {
    case NumericText::integer: sqlite3_result_int64(context, typed.integerValue); return SQLITE_OK;
    case NumericText::real: resultReal(typed.realValue, context); return SQLITE_OK;
    case NumericText::text:
      sqlite3_result_text(context, text.data(), int(text.size()), SQLITE_TRANSIENT);
      return SQLITE_OK;
    case NumericText::unknown: break;
  }
  return resultThroughStatement(text, context);
}

int SQLiteNumericValues::resultThroughStatement(std::string_view text, sqlite3_context* context) {
  int code = sqlite3_bind_text64(statement_, 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code == SQLITE_OK) {
    code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
      code = SQLITE_OK;
      // sqlite3_column_value gives an unprotected value, while the numeric type may only be asked
      // of a protected one, which the copy is. A null copy means memory ran out.
      if (sqlite3_value* value = sqlite3_value_dup(sqlite3_column_value(statement_, 0))) {
        switch (sqlite3_value_numeric_type(value)) {
          case SQLITE_INTEGER: sqlite3_result_int64(context, sqlite3_value_int64(value)); break;
          case SQLITE_FLOAT: resultReal(sqlite3_value_double(value), context); break;
          default: sqlite3_result_value(context, value); break;
        }
        sqlite3_value_free(value);
      } else {
        sqlite3_result_error_nomem(context);
        code = SQLITE_NOMEM;
      }
    }
  }
  if (code != SQLITE_OK) sqlite3_result_error_code(context, code);
  // Reached after failures too, so the next cell can bind to the statement again.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  return code;
}

}  // namespace quarn
