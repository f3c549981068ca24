/*
 * Decides from a cell's text alone whether SQLite's comparison with a constant could hold. The
 * constructor types the constant once; mayPassCompared then types the cell, places it before, at
 * or after the constant in SQLite's order, and reads the operator off that place. Where the place
 * cannot be told, the cell passes and SQLite decides. The code characters carry an operator as
 * text and back.
 */
#include "Query/CellConstraint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Query/SQLiteNumericValues.h"

namespace quarn {

namespace {

// A NaN on either side gives 0, as if equal, so callers must sort NaN out first.
int sign(long double a, long double b) { return a < b ? -1 : a > b ? 1 : 0; }

// SQLite's order of an integer and a real: exact, through long double.
int compareNumbers(const NumericText& cell, bool constantIsInteger, int64_t integer, double real) {
  // Two integers are compared as integers, with no conversion that could round them.
  if (cell.kind == NumericText::integer && constantIsInteger) {
    return cell.integerValue < integer ? -1 : cell.integerValue > integer ? 1 : 0;
  }
  const long double left = cell.kind == NumericText::integer ? (long double)cell.integerValue : cell.realValue;
  const long double right = constantIsInteger ? (long double)integer : real;
  return sign(left, right);
}

}  // namespace

bool CellConstraint::opFor(int sqliteOp, Op& op) {
  switch (sqliteOp) {
    case SQLITE_INDEX_CONSTRAINT_EQ: op = Op::eq; return true;
    case SQLITE_INDEX_CONSTRAINT_GT: op = Op::gt; return true;
    case SQLITE_INDEX_CONSTRAINT_LE: op = Op::le; return true;
    case SQLITE_INDEX_CONSTRAINT_LT: op = Op::lt; return true;
    case SQLITE_INDEX_CONSTRAINT_GE: op = Op::ge; return true;
    case SQLITE_INDEX_CONSTRAINT_IS: op = Op::is; return true;
    default: return false;
  }
}

char CellConstraint::code(Op op) { return char('0' + int(op)); }

bool CellConstraint::opForCode(char code, Op& op) {
  // Codes run from '0' for eq to '5' for is. The bound relies on Op::is staying the last
  // enumerator.
  if (code < '0' || code > '0' + int(Op::is)) return false;
  op = Op(code - '0');
  return true;
}

CellConstraint::CellConstraint(int column, Op op, sqlite3_value* constant) : column(column), op(op) {
  // Asking for the numeric type may convert the value in place, so that is done on a copy, freed
  // below. A text constant '10' becomes the integer 10 here, while 'abc' stays text.
  sqlite3_value* value = constant ? sqlite3_value_dup(constant) : nullptr;
  if (!value) {
    kind_ = Kind::null;
    return;
  }
  switch (sqlite3_value_numeric_type(value)) {
    case SQLITE_INTEGER:
      kind_ = Kind::integer;
      integer_ = sqlite3_value_int64(value);
      break;
    case SQLITE_FLOAT:
      kind_ = Kind::real;
      real_ = sqlite3_value_double(value);
      break;
    case SQLITE_TEXT: {
      kind_ = Kind::text;
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      // The length is asked for after the text, so it counts the bytes of the UTF-8 form just
      // fetched.
      bytes_.assign(text ? text : "", size_t(sqlite3_value_bytes(value)));
      break;
    }
    case SQLITE_BLOB: kind_ = Kind::blob; break;
    default: kind_ = Kind::null; break;
  }
  sqlite3_value_free(value);
  textEquality_ = kind_ == Kind::text && (op == Op::eq || op == Op::is);
}

bool CellConstraint::mayPassCompared(std::string_view cell) const {
  // A cell is never NULL, so nothing compares true with a NULL constant.
  if (kind_ == Kind::null) return false;
  // Comparing with NaN would come out as "equal" and reject cells for > and <, so the decision is
  // left to SQLite.
  if (kind_ == Kind::real && std::isnan(real_)) return true;
  // A text constant equals only a text cell of the same bytes: a cell of other bytes is rejected
  // whatever it types as.
  if (kind_ == Kind::text && (op == Op::eq || op == Op::is) &&
      (cell.size() != bytes_.size() || (!cell.empty() && std::memcmp(cell.data(), bytes_.data(), cell.size()) != 0))) {
    return false;
  }
  const NumericText typed = NumericText::of(cell);
  if (typed.kind == NumericText::unknown) return true;
  const bool cellIsNumber = typed.kind != NumericText::text;
  int order;  // the cell's place against the constant: numbers, then texts, then blobs
  if (kind_ == Kind::blob) {
    // Numbers and texts both sort before a blob, so < and <= pass and the other operators reject.
    order = -1;
  } else if (kind_ == Kind::text) {
    if (cellIsNumber) {
      order = -1;
    } else {
      const size_t common = std::min(cell.size(), bytes_.size());
      const int bytes = common ? std::memcmp(cell.data(), bytes_.data(), common) : 0;
      // Where the shared bytes agree, the shorter text comes first: "ab" against "abc" gives -1.
      order = bytes != 0 ? bytes : cell.size() < bytes_.size() ? -1 : cell.size() > bytes_.size() ? 1 : 0;
    }
  } else {
    // A text cell sorts after any number: "abc" passes > 10 and fails = 10.
    order = cellIsNumber ? compareNumbers(typed, kind_ == Kind::integer, integer_, real_) : 1;
  }
  switch (op) {
    case Op::eq:
    case Op::is: return order == 0;
    case Op::gt: return order > 0;
    case Op::le: return order <= 0;
    case Op::lt: return order < 0;
    case Op::ge: return order >= 0;
  }
  return true;
}

}  // namespace quarn
