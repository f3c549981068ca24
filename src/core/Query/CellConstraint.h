#pragma once
// A comparison of a column with a constant that SQLite hands to the table (`city = 'x'`,
// `amount >= 10`), tested on a cell's text before any value is built, so that a row it certainly
// rejects is never handed to SQLite. The test only ever rejects what SQLite's own comparison would
// reject; SQLite still makes the comparison on every row it gets.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

class CellConstraint {
 public:
  enum class Op { eq, gt, le, lt, ge, is };

  // The operator for one of SQLite's constraint operators, when it is one the test knows.
  static bool opFor(int sqliteOp, Op& op);
  static char code(Op op);
  static bool opForCode(char code, Op& op);

  // The constant as SQLite passes it; the column's NUMERIC affinity is applied to it, as SQLite
  // does before it compares.
  CellConstraint(int column, Op op, sqlite3_value* constant);

  // False only when SQLite's comparison of a cell of this text with the constant is not true.
  bool mayPass(std::string_view cell) const {
    // Most cells an equality with a text rejects differ from the text in length: those cost no call.
    if (textEquality_ && cell.size() != bytes_.size()) return false;
    return mayPassCompared(cell);
  }

  // Whether a cell passes only when it is the constant's text, byte for byte; that text.
  bool isTextEquality() const { return textEquality_; }
  const std::string& text() const { return bytes_; }

  const int column;
  const Op op;

 private:
  bool mayPassCompared(std::string_view cell) const;

  enum class Kind { null, integer, real, text, blob } kind_;
  bool textEquality_ = false;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string bytes_;
};

}  // namespace quarn
