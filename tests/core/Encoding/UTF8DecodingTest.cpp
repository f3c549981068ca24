#include "Encoding/UTF8Decoding.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {
const std::string kFFFD = "\xEF\xBF\xBD";
}

TEST(UTF8DecodingTest, ValidTextPassesThrough) {
  for (std::string text : {"", "plain ascii", "caf\xC3\xA9", "\xE2\x82\xAC 10", "\xF0\x9F\x98\x80 smile"}) {
    EXPECT_TRUE(isValidUTF8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(decodeUTF8Replacing(text), text);
  }
}

TEST(UTF8DecodingTest, EachMaximalSubpartBecomesOneReplacement) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a\x80"
       "b",
       "a" + kFFFD + "b"},          // lone continuation byte
      {"\xC0\xAF", kFFFD + kFFFD},  // overlong lead is never valid
      {"\xE2\x82", kFFFD},          // truncated three-byte sequence: one subpart
      {"\xE2\x82"
       "A",
       kFFFD + "A"},
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate: ED then A0 is out of range
      {"\xF0\x9F\x98", kFFFD},                              // truncated four-byte sequence
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xFF\xFE", kFFFD + kFFFD},
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", kFFFD + kFFFD + kFFFD + kFFFD + "A"},  // Unicode's example
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeUTF8Replacing(c.input), c.expected) << "input size " << c.input.size();
    EXPECT_FALSE(
        isValidUTF8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size())));
  }
}
