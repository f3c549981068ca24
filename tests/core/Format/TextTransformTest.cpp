/*
 * Checks the whitespace and line-break transforms in two ways that back each other up. A fixed
 * table pins exact output, the limit on whitespace runs and the offset of the error. A second test
 * feeds random short text to the transforms and to a plain byte-by-byte model, and expects equal
 * results. Both go through runFormat and vary the read size, because a run of blanks or a CRLF
 * pair may be split between two reads and must still come out the same.
 */
#include "Format/TextTransform.h"

#include <gtest/gtest.h>

#include <random>

#include "support/FormatFixtures.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// The longest run of blanks that trimming accepts, in bytes. The table has runs of exactly this
// length, which pass, and of one more, which fail at the first byte past it: three bytes of "ab\n"
// plus 1,048,576 gives offset 1048579. Collapsing has no such limit, so kLimit + 5 spaces still
// become one.
constexpr size_t kLimit = 1'048'576;

struct Case {
  TextTransform transform;
  std::string input;
  std::string output;  // or "error: <message> @<offset>"
};

const std::vector<Case>& cases() {
  using enum TextTransform;
  static const std::vector<Case> table = {
      {trimTrailingWhitespace, "ab  \t\nc \r\n", "ab\nc\r\n"},
      {trimTrailingWhitespace, "x \t ", "x"},
      {trimTrailingWhitespace, "  \t ", ""},
      {trimTrailingWhitespace, "  lead  x\n\tkept \t", "  lead  x\n\tkept"},
      {trimTrailingWhitespace, "a\f\v\xC2\xA0 \n", "a\f\v\xC2\xA0\n"},
      {trimTrailingWhitespace, "", ""},
      {trimTrailingWhitespace, std::string(kLimit, ' ') + "a", std::string(kLimit, ' ') + "a"},
      {trimTrailingWhitespace, std::string(kLimit, '\t') + "\n", "\n"},
      {trimTrailingWhitespace, std::string(kLimit + 1, ' ') + "a",
       "error: Whitespace run exceeds the 1048576-byte formatting limit @1048576"},
      {trimTrailingWhitespace, "ab\n" + std::string(kLimit + 1, '\t'),
       "error: Whitespace run exceeds the 1048576-byte formatting limit @1048579"},
      {collapseWhitespace, "a \t b", "a b"},
      {collapseWhitespace, "   \n", " \n"},
      {collapseWhitespace, "a  \n\t b", "a \n b"},
      {collapseWhitespace, "\"x  y\"\r\n", "\"x y\"\r\n"},
      {collapseWhitespace, "", ""},
      {collapseWhitespace, std::string(kLimit + 5, ' ') + "a", " a"},
      {joinLines, "a\r\nb\nc", "abc"},
      {joinLines, "a \nb\r", "a b"},
      {joinLines, "\r\r\n\n", ""},
      {joinLines, "", ""},
  };
  return table;
}

}  // namespace

TEST(TextTransformTest, TransformsWhateverTheReadSize) {
  for (const Case& c : cases()) {
    for (int64_t readSize : kReadSizes) {
      // The input is cut to 40 bytes here because some rows are over a megabyte long.
      SCOPED_TRACE(testing::Message() << "transform " << int(c.transform) << ", input "
                                      << testing::PrintToString(c.input.substr(0, 40)) << ", reads of " << readSize);
      FormatOutcome outcome = runFormat(c.input, [&](DocumentByteReader& reader, ByteWriter& writer) {
        TextTransforms::apply(c.transform, reader, writer, {}, readSize);
      });
      EXPECT_TRUE(sameText(outcome.summary(), c.output));
      // The writer must be finished exactly when there was no error, so a failed run cannot pass
      // for a complete one.
      EXPECT_EQ(outcome.finished, !outcome.error);
    }
  }
}

namespace {

// The transforms byte by byte, as plainly as they can be written.
std::string reference(TextTransform transform, const std::string& input) {
  // Blanks wait in pending until the next byte shows whether they end a line. Those still waiting
  // at the end of the input are dropped, so "x \t " gives "x".
  std::string out, pending;
  bool afterSpace = false;
  for (char c : input) {
    const bool blank = c == ' ' || c == '\t';
    const bool lineBreak = c == '\n' || c == '\r';
    switch (transform) {
      case TextTransform::trimTrailingWhitespace:
        if (blank) {
          pending += c;
        } else {
          if (!lineBreak) out += pending;
          pending.clear();
          out += c;
        }
        break;
      case TextTransform::collapseWhitespace:
        if (!blank) out += c;
        // Only the first blank of a run writes a space: in "a \t b" the tab and second space find
        // afterSpace already set, which leaves "a b".
        if (blank && !afterSpace) out += ' ';
        afterSpace = blank;
        break;
      case TextTransform::joinLines:
        if (!lineBreak) out += c;
        break;
    }
  }
  return out;
}

}  // namespace

TEST(TextTransformTest, RandomTextMatchesAPlainByteByByteTransform) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', ' ', ' ', '\t', '\r', '\n', '\xC3', '\xA9'};
  for (int round = 0; round < 300; ++round) {
    std::string input(std::uniform_int_distribution<size_t>(0, 120)(random), ' ');
    // The two UTF-8 bytes are drawn separately, so the text often holds broken sequences, which
    // must pass through unchanged.
    for (char& c : input) c = alphabet[std::uniform_int_distribution<size_t>(0, sizeof alphabet - 1)(random)];
    const int64_t readSize = round % 4 == 3 ? 65'536 : std::uniform_int_distribution<int64_t>(1, 9)(random);
    for (TextTransform transform :
         {TextTransform::trimTrailingWhitespace, TextTransform::collapseWhitespace, TextTransform::joinLines}) {
      FormatOutcome outcome = runFormat(input, [&](DocumentByteReader& reader, ByteWriter& writer) {
        TextTransforms::apply(transform, reader, writer, {}, readSize);
      });
      EXPECT_EQ(outcome.summary(), reference(transform, input))
          << "transform " << int(transform) << ", reads of " << readSize << ", input " << testing::PrintToString(input);
    }
  }
}
