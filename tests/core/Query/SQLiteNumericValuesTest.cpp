/*
 * Checks that the quick typing of a cell gives the same SQLite value as the slow way through a
 * statement. Typing registers both as SQL functions on an in-memory database and calls them side
 * by side on one bound text. The tests first pin down what the slow way gives, then compare the
 * two on a list of awkward texts and on many random numbers.
 */
#include "Query/SQLiteNumericValues.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <random>
#include <string>

using namespace quarn;

namespace {

// "fast(x)" types its text argument with the shortcuts, "slow(x)" always through the statement.
class Typing {
 public:
  // Both functions receive the address of values_ as their user data, so the object has to stay
  // where it was built. The statement is prepared last, since it can compile only once both
  // functions exist, and is then reused for each text.
  Typing() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_create_function(db_, "fast", 1, SQLITE_UTF8, &values_, fast, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_create_function(db_, "slow", 1, SQLITE_UTF8, &values_, slow, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT fast(?1), slow(?1)", -1, &statement_, nullptr), SQLITE_OK);
  }
  ~Typing() {
    // The statement goes first, because sqlite3_close refuses a connection that still has one
    // open.
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }

  // "" when both agree, else what each gave.
  std::string disagreement(const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string need not outlive the
    // bind.
    sqlite3_bind_text(statement_, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement_), SQLITE_ROW);
    // Both columns are turned into strings before the reset, which would make their values
    // invalid. The reset in turn must happen before the next bind, which SQLite rejects on a
    // statement still in the middle of a run.
    std::string fast = describe(0), slow = describe(1);
    sqlite3_reset(statement_);
    return fast == slow ? "" : "fast " + fast + ", statement " + slow;
  }
  // The type and exact value the statement gives.
  std::string typed(const std::string& text) {
    sqlite3_bind_text(statement_, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement_), SQLITE_ROW);
    std::string slow = describe(1);
    sqlite3_reset(statement_);
    return slow;
  }

 private:
  static void fast(sqlite3_context* context, int, sqlite3_value** args) {
    auto* values = static_cast<SQLiteNumericValues*>(sqlite3_user_data(context));
    values->result(text(args[0]), context);
  }
  static void slow(sqlite3_context* context, int, sqlite3_value** args) {
    auto* values = static_cast<SQLiteNumericValues*>(sqlite3_user_data(context));
    values->resultThroughStatement(text(args[0]), context);
  }
  static std::string_view text(sqlite3_value* value) {
    // The text is asked for before its length, so that the byte count belongs to the UTF-8 form. A
    // null pointer becomes an empty view.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(bytes ? bytes : "", size_t(sqlite3_value_bytes(value)));
  }
  std::string describe(int column) {
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER: return "integer " + std::to_string(sqlite3_column_int64(statement_, column));
      case SQLITE_FLOAT: {
        double value = sqlite3_column_double(statement_, column);
        uint64_t bits;
        // to_string shows six decimals, so two doubles that differ in the last bit would look
        // alike. The raw bits tell them apart, and also 0.0 from -0.0.
        std::memcpy(&bits, &value, sizeof bits);
        return "real " + std::to_string(value) + " bits " + std::to_string(bits);
      }
      case SQLITE_TEXT:
        return "text '" +
               std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                           size_t(sqlite3_column_bytes(statement_, column))) +
               "'";
      default: return "other";
    }
  }

  SQLiteNumericValues values_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

TEST(SQLiteNumericValuesTest, TypesCellsAsNumericAffinityDoes) {
  Typing typing;
  EXPECT_EQ(typing.typed("42"), "integer 42");
  EXPECT_EQ(typing.typed("-7"), "integer -7");
  // A real that is a whole number turns into an integer, here and for 1e3.
  EXPECT_EQ(typing.typed("3.0"), "integer 3");
  EXPECT_EQ(typing.typed("1e3"), "integer 1000");
  EXPECT_EQ(typing.typed("abc"), "text 'abc'");
  EXPECT_EQ(typing.typed(""), "text ''");
  EXPECT_TRUE(typing.typed("2.5").starts_with("real 2.5"));
  // One more than the largest 64-bit integer, so it can only be held as a real.
  EXPECT_TRUE(typing.typed("9223372036854775808").starts_with("real"));
}

TEST(SQLiteNumericValuesTest, ShortcutsAgreeWithTheStatement) {
  Typing typing;
  // Texts at the edges of what a shortcut might take on: blanks and signs in odd places,
  // exponents, words for infinity and NaN, bytes outside ASCII, and lone points or dashes. The
  // long ones sit on either side of the 64-bit integer range and of the 15 to 17 digits a double
  // can carry.
  const std::vector<std::string> listed = {"  42",
                                           "42  ",
                                           "+5",
                                           "0x10",
                                           "1e3",
                                           "-0",
                                           "-0.0",
                                           "0.000",
                                           "9223372036854775807",
                                           "9223372036854775808",
                                           "-9223372036854775808",
                                           "999999999999999999",
                                           "1000000000000000000",
                                           "1.",
                                           ".5",
                                           "-.5",
                                           "1e400",
                                           "-1e400",
                                           "nan",
                                           "NaN",
                                           "inf",
                                           "-inf",
                                           "Infinity",
                                           "\xD9\xA4\xD9\xA2",
                                           "\xEF\xBC\x94\xEF\xBC\x92",
                                           "12abc",
                                           "1,5",
                                           "1 000",
                                           "- 1",
                                           "--1",
                                           "1-",
                                           "007",
                                           "00.10",
                                           "3.0",
                                           "2.5",
                                           "-2.50",
                                           "0.1",
                                           "0.3",
                                           "123456789.12345678",
                                           "1234567890123456.7",
                                           "12345678901234567.8",
                                           "0.00000000000000001",
                                           "1e-5",
                                           "1E5",
                                           "\t7",
                                           "7\n",
                                           "\v1",
                                           "\f1",
                                           "\r1",
                                           "",
                                           " ",
                                           "-",
                                           ".",
                                           "e5",
                                           "abc",
                                           "city5",
                                           "\"quoted\"",
                                           "x\xff"};
  for (const std::string& text : listed) EXPECT_EQ(typing.disagreement(text), "") << "'" << text << "'";

  // A fixed seed keeps the texts the same from run to run.
  std::mt19937_64 random(3);
  auto digits = [&](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += char('0' + random() % 10);
    return out;
  };
  for (int i = 0; i < 200'000; ++i) {
    std::string text = random() % 3 == 0 ? "-" : "";
    // 1 to 19 digits reach across the integer limit, since 9223372036854775807 has 19. Leading
    // zeros turn up as well, because digits() picks each one freely.
    const int whole = 1 + int(random() % 19);
    text += digits(whole);
    // Three in four get a fraction of 1 to 19 digits, so together with the whole part there can be
    // 38, far more than a double keeps, and rounding is put to the test.
    if (random() % 4 != 0) text += "." + digits(1 + int(random() % 19));
    // Stops at the first mismatch and names the text, rather than reporting up to 200'000 of them.
    ASSERT_EQ(typing.disagreement(text), "") << "'" << text << "'";
  }
}

}  // namespace
