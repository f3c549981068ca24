/*
 * Runs the streaming JSON formatter in its pretty and minifying modes and compares the resulting
 * text, or the error with its byte offset, with tables. The tables are repeated for several read
 * sizes, because a token, escape or bracket may be split between two reads and must still give the
 * same result. Further tests cover the deepest accepted nesting, the indent limit and random
 * documents that are formatted and minified again.
 */
#include "Format/JSONStreamingFormatter.h"

#include <gtest/gtest.h>

#include "support/FormatFixtures.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The unit may be longer than one byte; the result has count times its size.
std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Each call makes a new formatter, so no state passes from one document to the next. The read size
// belongs to the formatter, the indent to the options of the single call.
FormatOutcome pretty(std::string_view input, int64_t readSize = 65'536, std::string indent = "  ") {
  return runFormat(input, [&](DocumentByteReader& reader, ByteWriter& writer) {
    JSONStreamingFormatter(readSize).format(reader, writer, FormatOptions{indent});
  });
}

FormatOutcome minify(std::string_view input, int64_t readSize = 65'536) {
  return runFormat(input, [&](DocumentByteReader& reader, ByteWriter& writer) {
    JSONStreamingFormatter(readSize).minify(reader, writer);
  });
}

struct Case {
  std::string input;
  std::string pretty;  // with a two-space indent
  std::string minified;
};

// Numbers and literals are copied as written, so -12.5e3 is not rewritten. Empty containers stay
// on one line even if the input had a line break inside, no line break is added at the end, and a
// document of whitespace alone gives empty output.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {R"({"a":[1,2,{}],"b":"x y"})", "{\n  \"a\": [\n    1,\n    2,\n    {}\n  ],\n  \"b\": \"x y\"\n}",
       R"({"a":[1,2,{}],"b":"x y"})"},
      {"", "", ""},
      {" \r\n\t ", "", ""},
      {"true", "true", "true"},
      {" -12.5e3 \n", "-12.5e3", "-12.5e3"},
      {"{ }", "{}", "{}"},
      {"[ \r\n ]", "[]", "[]"},
      {"{\"a\" : { } , \"b\":[\n]}", "{\n  \"a\": {},\n  \"b\": []\n}", "{\"a\":{},\"b\":[]}"},
      {R"({"a":{"b":1}})", "{\n  \"a\": {\n    \"b\": 1\n  }\n}", R"({"a":{"b":1}})"},
      {"[[1]]", "[\n  [\n    1\n  ]\n]", "[[1]]"},
      // Strings go through byte for byte: escapes, whitespace, raw control bytes, invalid UTF-8.
      {"[\"a\\\"b\\\\\", \" x\ty\r\n\", \"\x01\xE9\xFF\"]",
       "[\n  \"a\\\"b\\\\\",\n  \" x\ty\r\n\",\n  \"\x01\xE9\xFF\"\n]",
       "[\"a\\\"b\\\\\",\" x\ty\r\n\",\"\x01\xE9\xFF\"]"},
      {"\"[{,:}]\"", "\"[{,:}]\"", "\"[{,:}]\""},
      // What indenting does not need is not checked.
      {"[,1:2]", "[,\n  1: 2\n]", "[,1:2]"},
      {"1,2", "1,\n2", "1,2"},
      {"{:1}", "{: 1}", "{:1}"},
  };
  return table;
}

// An input that both modes must refuse with the same message at the same place.
struct ErrorCase {
  std::string input;
  std::string message;
  // Counted in bytes from 0. When something is left open at the end, this is the input's length.
  int64_t offset;
};

// In the last row the backslash keeps the quote at 4 from closing the string, so the string runs
// from 1 to the quote at 7 and the b at 8 follows it without a separator. For 513 brackets the
// offset 512 is the first one too many.
const std::vector<ErrorCase>& errorCases() {
  static const std::vector<ErrorCase> table = {
      {"[}", "Mismatched closing bracket", 1},
      {"{]", "Mismatched closing bracket", 1},
      {"]", "Unbalanced closing bracket", 0},
      {"[1]]", "Unbalanced closing bracket", 3},
      {repeat("[", 513), "Nesting deeper than 512 levels", 512},
      {"\"abcdefghi", "Unterminated string", 10},
      {"[\"a\\\"]", "Unterminated string", 6},
      {"{\"a\":1", "Unbalanced brackets", 6},
      {"[[]", "Unbalanced brackets", 3},
      {"1 2", "Expected ',' or ':' between values", 2},
      {"\"a\" \"b\"", "Expected ',' or ':' between values", 4},
      {"[1]{", "Expected ',' or ':' between values", 3},
      {"[tru e]", "Expected ',' or ':' between values", 5},
      {"[\"a\\\", \"b\"]", "Expected ',' or ':' between values", 8},
  };
  return table;
}

}  // namespace

TEST(JSONStreamingFormatterTest, PrettyAndMinifiedOutputWhateverTheReadSize) {
  for (const Case& c : cases()) {
    for (int64_t readSize : kReadSizes) {
      // PrintToString escapes control bytes and line breaks, which keeps the trace readable.
      SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input) << ", reads of " << readSize);
      FormatOutcome formatted = pretty(c.input, readSize);
      EXPECT_TRUE(sameText(formatted.summary(), c.pretty));
      EXPECT_TRUE(formatted.finished);
      EXPECT_TRUE(sameText(minify(c.input, readSize).summary(), c.minified));
    }
  }
}

TEST(JSONStreamingFormatterTest, MalformedStructureFailsAtTheOffendingByteWhateverTheReadSize) {
  for (const ErrorCase& c : errorCases()) {
    for (int64_t readSize : kReadSizes) {
      SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input) << ", reads of " << readSize);
      const std::string expected = "error: " + c.message + " @" + std::to_string(c.offset);
      FormatOutcome formatted = pretty(c.input, readSize);
      EXPECT_TRUE(sameText(formatted.summary(), expected));
      // A failed run must not mark its output as complete, since part of it may already have been
      // written.
      EXPECT_FALSE(formatted.finished);
      EXPECT_TRUE(sameText(minify(c.input, readSize).summary(), expected));
    }
  }
}

TEST(JSONStreamingFormatterTest, FiveHundredTwelveLevelsFormat) {
  const std::string deep = repeat("[", 512) + repeat("]", 512);
  EXPECT_EQ(minify(deep).summary(), deep);
  // A one-byte indent keeps this output small, as the indentation grows with the square of the
  // depth.
  FormatOutcome formatted = pretty(deep, 65'536, "\t");
  ASSERT_FALSE(formatted.error);
  // The innermost pair stays together on the line of its 511 tabs.
  EXPECT_NE(formatted.output.find("\n" + repeat("\t", 511) + "[]\n"), std::string::npos);
}

TEST(JSONStreamingFormatterTest, IndentIsCheckedBeforeAnythingIsRead) {
  struct Indent {
    std::string indent;
    bool accepted;
  };
  // The limit counts bytes, not characters: six characters of three bytes each make 18 and are
  // refused, while 16 spaces are accepted.
  const Indent indents[] = {
      {"", true}, {repeat(" ", 16), true}, {repeat(" ", 17), false}, {repeat("\xE2\x80\x83", 6), false}};
  for (const Indent& c : indents) {
    int reads = 0;
    // Delivers "[]" whatever range is asked for and counts the calls. The counter is held by
    // reference, so it can be read after the run.
    class CountingReader final : public DocumentByteReader {
     public:
      explicit CountingReader(int& reads) : reads_(reads) {}
      int64_t byteCount() const override { return 2; }
      int64_t read(int64_t from, std::span<uint8_t> into) override {
        ++reads_;
        into[0] = '[';
        into[1] = ']';
        return 2;
      }

     private:
      int& reads_;
    } reader(reads);
    FormatOutcome outcome = runFormat(reader, [&](DocumentByteReader& r, ByteWriter& w) {
      JSONStreamingFormatter().format(r, w, FormatOptions{c.indent});
    });
    if (c.accepted) {
      // An empty array never starts a new line, so the output is the same for each accepted
      // indent.
      EXPECT_EQ(outcome.summary(), "[]");
    } else {
      // The offset is -1 because no input byte is at fault.
      EXPECT_EQ(outcome.summary(), "error: Indentation exceeds the 16-byte formatting limit @-1");
      EXPECT_EQ(reads, 0);
    }
  }
  // Minifying has no indent to refuse.
  EXPECT_EQ(minify("[ 1 ]").summary(), "[1]");
}

TEST(JSONStreamingFormatterTest, RandomDocumentsSurviveAPrettyRoundTrip) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const std::string document = randomJSON(seed, 2'000);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << document);
    const FormatOutcome minified = minify(document);
    ASSERT_FALSE(minified.error) << minified.summary();
    const FormatOutcome formatted = pretty(document);
    // Pretty printing may add whitespace only outside strings, so minifying its result must give
    // the directly minified text. Comparing summary with output also makes an error show up as a
    // difference.
    EXPECT_EQ(minify(formatted.output).summary(), minified.output);
    // Pretty output is stable: formatting it again changes nothing.
    EXPECT_EQ(pretty(formatted.output).summary(), formatted.output);
    // Reads of one byte split the document at each possible place; 3 and 7 shift the splits across
    // the tokens.
    for (int64_t readSize : {1, 3, 7}) {
      EXPECT_EQ(pretty(document, readSize).summary(), formatted.output);
      EXPECT_EQ(minify(document, readSize).summary(), minified.output);
    }
  }
}
