#include "Encoding/UTF8Decoding.h"

#include <gtest/gtest.h>

#include <random>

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

TEST(UTF8DecodingTest, ValidityAgreesWithRepairOnRandomText) {
  // Runs of ASCII long enough for the eight-byte steps, broken by bytes of every kind.
  std::mt19937 random(11);
  const std::string pieces[] = {"abcdefghij", "x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC2",
                                "\xE0\x9F\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xE2\x82", "\xF0\x9F"};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = int(random() % 8); n > 0; --n) text += pieces[random() % std::size(pieces)];
    const bool valid = isValidUTF8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_EQ(valid, decodeUTF8Replacing(text) == text) << "round " << round;
  }
}
