/*
 * Runs a table of byte strings through UTF8Sanitizer and compares the output with the expected
 * bytes. Both tests share the table: one feeds each case whole, the other feeds it in three
 * pieces. Each run starts with a new sanitizer and calls finish after the last feed, because a
 * sequence cut at the end of the stream only shows up there.
 */
#include "UTF8Sanitizer.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::terminal {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// The output is appended across feed and finish, so one string collects the whole stream.
std::string sanitized(const std::string& bytes) {
  UTF8Sanitizer sanitizer;
  std::string out;
  sanitizer.feed(bytes, out);
  sanitizer.finish(out);
  return out;
}

struct Case {
  const char* why;
  std::string bytes;
  std::string expected;
};

const std::vector<Case>& cases() {
  // Some literals are split because a hex escape takes in each hex digit that follows: "\x9F" and
  // "B" must not join. In the overlong case, C0 and AF start nothing and 80 may not follow E0, so
  // five bytes give five replacements.
  static const std::vector<Case> table = {
      {"text and controls pass", "ab\r\n\x1b[1mc\t", "ab\r\n\x1b[1mc\t"},
      {"well-formed sequences of every length pass", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"C1 controls written in UTF-8 are replaced",
       "A\xC2\x9C\xC2\x80\xC2\x9F"
       "B\xC2\xA0",
       "A" + kFFFD + kFFFD + kFFFD + "B\xC2\xA0"},
      {"a lone continuation byte",
       "a\x9C"
       "b",
       "a" + kFFFD + "b"},
      {"a sequence cut by a control keeps the control",
       "A\xC2\r\x9C"
       "B",
       "A" + kFFFD + "\r" + kFFFD + "B"},
      {"one replacement per maximal subpart",
       "\xE2\x82"
       "A\xF0\x9F\x98"
       "B",
       kFFFD + "A" + kFFFD + "B"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF", kFFFD + kFFFD + kFFFD + kFFFD + kFFFD},
      {"surrogates", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"past U+10FFFF and bytes that start nothing", "\xF4\x90\x80\x80\xFE\xFF",
       kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD},
      {"an unfinished sequence at the end of the stream", "ok\xE6\xBC", "ok" + kFFFD},
  };
  return table;
}

TEST(UTF8SanitizerTest, PassesOnlyWellFormedUTF8WithoutC1Controls) {
  for (const Case& c : cases()) EXPECT_EQ(sanitized(c.bytes), c.expected) << c.why;
}

TEST(UTF8SanitizerTest, AReadEndingInsideASequenceGivesTheSameBytes) {
  // The pseudo-terminal hands out output in reads of any length: a sequence cut by one is finished
  // by the next, never passed on in halves.
  for (const Case& c : cases()) {
    // The cuts may coincide or lie at either end, so empty reads are covered too. Four bytes give
    // 15 pairs of cuts.
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      for (size_t second = cut; second <= c.bytes.size(); ++second) {
        UTF8Sanitizer sanitizer;
        std::string out;
        sanitizer.feed(c.bytes.substr(0, cut), out);
        sanitizer.feed(c.bytes.substr(cut, second - cut), out);
        sanitizer.feed(c.bytes.substr(second), out);
        sanitizer.finish(out);
        ASSERT_EQ(out, c.expected) << c.why << ", cut at " << cut << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace quarn::terminal
