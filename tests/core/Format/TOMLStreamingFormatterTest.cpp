/*
 * Runs the TOML formatter on short texts and compares its output, or its error with a byte offset,
 * for several read sizes. Ordinary lines are trimmed and get one space around the first "="
 * outside quotes, while the later lines of an open string, array or inline table pass through as
 * they are. The last test drives the scan state directly; it is what carries an open quote and the
 * bracket depth from one line to the next.
 */
#include "Format/TOMLStreamingFormatter.h"

#include <gtest/gtest.h>

#include "support/FormatFixtures.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The longest accepted input line in bytes, without its line break. The expected error messages
// spell out the same number, so they must change together.
constexpr size_t kLimit = 1'048'576;

FormatOutcome format(std::string_view input, int64_t readSize = 65'536) {
  return runFormat(input, [&](DocumentByteReader& reader, ByteWriter& writer) {
    // The wide indent must leave no trace: none of the expected outputs contains it.
    TOMLStreamingFormatter(readSize).format(reader, writer, FormatOptions{std::string(40, ' ')});
  });
}

struct Case {
  std::string input;
  std::string output;  // or "error: <message> @<offset>"
};

// The line that opens a multi-line string gets its "=" spaced but keeps its trailing blanks and CR
// LF. The length limit applies to the input: "k=" with 1,048,574 letters fits exactly, although
// its output is two bytes longer. In the last row the first line takes 3 bytes, so the error is at
// 3 + 1048576 = 1048579.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"key   =   value", "key = value"},
      {"key=value\n", "key = value\n"},
      {"\t key\t= 1 \t\n", "key = 1\n"},
      {"\"a=b\" = 1\n'c=d'=2", "\"a=b\" = 1\n'c=d' = 2"},
      {"\"a\\\"=\" = 1", "\"a\\\"=\" = 1"},
      {"key =\nkey=   \nkey = \r\n", "key =\nkey =\nkey =\n"},
      {"   [table]   \n  [[ a . b ]]\t\n  #  comment = x  ", "[table]\n[[ a . b ]]\n#  comment = x"},
      {"a = 1   # note   ", "a = 1   # note"},
      {"a # = b\n  bare  \n=1", "a # = b\nbare\n=1"},
      {"t = { a = 1 ,  b = [ 2 ] }  ", "t = { a = 1 ,  b = [ 2 ] }"},
      // Multi-line strings, arrays and inline tables pass through until they close.
      {"s = \"\"\"  \n  one = 1  \n  two\"\"\"\n  b=2", "s = \"\"\"  \n  one = 1  \n  two\"\"\"\nb = 2"},
      {"s='''\n  \\'''  x = 1\ny=2", "s = '''\n  \\'''  x = 1\ny = 2"},
      {"s = \"\"\"a\\\"\"\"\"  \nb=1", "s = \"\"\"a\\\"\"\"\"\nb = 1"},
      {"s = \"\"\"\n\\\"\"\"\" x=1\n\"\"\"\nb=1", "s = \"\"\"\n\\\"\"\"\" x=1\n\"\"\"\nb = 1"},
      {"a = [\n  1,\n  2 ]  \nb=1", "a = [\n  1,\n  2 ]  \nb = 1"},
      {"a = [ \"]\", # ]\n ]\nb=1", "a = [ \"]\", # ]\n ]\nb = 1"},
      {"t = { x = [\n1 ] }\nb=1", "t = { x = [\n1 ] }\nb = 1"},
      {"a = \"x\\\"y\" # c  \nb = 'x\\' # c ", "a = \"x\\\"y\" # c\nb = 'x\\' # c"},
      {"a = \"abc  \n\"k = 1", "a = \"abc\n\"k = 1"},
      // CR LF becomes LF on normalised lines only.
      {"a=1\r\nb=2\r\n", "a = 1\nb = 2\n"},
      {"s = \"\"\"\r\nx \r\n\"\"\"\r\nb=2\r\n", "s = \"\"\"\r\nx \r\n\"\"\"\r\nb = 2\n"},
      {"", ""},
      {"\n\n  \n\r\n", "\n\n\n\n"},
      {"k=" + std::string(kLimit - 2, 'v'), "k = " + std::string(kLimit - 2, 'v')},
      {"a = [\n1,", "error: Unterminated multiline value @8"},
      {"s = \"\"\"\n", "error: Unterminated multiline value @8"},
      {"t = {", "error: Unterminated multiline value @5"},
      {std::string(kLimit + 1, 'x'), "error: TOML line exceeds the 1048576-byte formatting limit @1048576"},
      {"a\r\n" + std::string(kLimit + 1, 'x') + "\n",
       "error: TOML line exceeds the 1048576-byte formatting limit @1048579"},
  };
  return table;
}

}  // namespace

TEST(TOMLStreamingFormatterTest, NormalisesLinesWhateverTheReadSize) {
  for (const Case& c : cases()) {
    for (int64_t readSize : kReadSizes) {
      // Some inputs are over a million bytes long, so the trace shows only their start.
      SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input.substr(0, 80)) << ", reads of "
                                      << readSize);
      FormatOutcome outcome = format(c.input, readSize);
      EXPECT_TRUE(sameText(outcome.summary(), c.output));
      // The output is finished exactly when there was no error.
      EXPECT_EQ(outcome.finished, !outcome.error);
    }
  }
}

TEST(TOMLStreamingFormatterTest, ScanStateFollowsStringsAndBrackets) {
  using State = TOMLStreamingFormatter::ScanState;
  // The states are written as the open quote, then the bracket depth; empty braces mean that
  // nothing is open.
  struct StateCase {
    std::string line;
    State before;
    State after;
  };
  // Surplus closing brackets stop at zero, and brackets inside strings or comments do not count. A
  // backslash escapes the first quote of \""" so the basic string stays open, but has no effect in
  // a literal string, which \''' closes. An unclosed one-line string ends with its line and leaves
  // no state.
  const StateCase stateCases[] = {
      {"[1, {a = [2", {}, {0, 3}},
      {"]]]]", {0, 2}, {0, 0}},
      {"\"[\" '[' # [", {}, {}},
      {"\"\"\" [", {}, {'"', 0}},
      {"x \"\"\" [", {'"', 1}, {0, 2}},
      {"\\\"\"\"", {'"', 0}, {'"', 0}},
      {"\\'''", {'\'', 0}, {}},
      {"\"\"", {}, {}},
      {"\"open [", {}, {}},
  };
  for (const StateCase& c : stateCases) {
    // advance changes the state in place, so it works on a copy of the constant row.
    State state = c.before;
    TOMLStreamingFormatter::advance(state, std::span(reinterpret_cast<const uint8_t*>(c.line.data()), c.line.size()));
    EXPECT_EQ(state, c.after) << c.line;
  }
}
