#include "Encoding/UnicodeCharacters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarn;

namespace {

TEST(UnicodeCharactersTest, OneCharacterPerByteOnlyForASCIIWithoutCarriageReturns) {
  EXPECT_TRUE(UnicodeCharacters::isOneCharacterPerByte(""));
  EXPECT_TRUE(UnicodeCharacters::isOneCharacterPerByte("src/main.cpp\n\t~"));
  // A byte that breaks it, at every place around the eight-byte steps.
  for (size_t at = 0; at < 20; ++at) {
    for (char odd : {'\r', '\x80', '\xC3', '\xFF'}) {
      std::string text(20, 'a');
      text[at] = odd;
      EXPECT_FALSE(UnicodeCharacters::isOneCharacterPerByte(text)) << at << " " << int(uint8_t(odd));
    }
  }
}

}  // namespace

TEST(UnicodeCharactersTest, PrefixLengthTakesWholeCharacters) {
  struct Case {
    const char* text;
    size_t characters;
    size_t bytes;
  };
  const Case cases[] = {
      {"", 3, 0},
      {"abc", 0, 0},
      {"\xC3\xA9", 0, 0},
      {"abc", 2, 2},
      {"abc", 9, 3},
      {"a\r\nb", 2, 3},
      {"e\xCC\x81x", 1, 3},                         // "e" and a combining accent are one character
      {"ab\xCC\x81x", 2, 4},                        // also when the accent follows the ASCII that was counted
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 1, 8},  // a thumb with its skin tone
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeCharacters::prefixLength(c.text, c.characters), c.bytes) << c.text << " " << c.characters;
    // The same as cutting after the character the full segmentation ends there.
    std::vector<size_t> ends = UnicodeCharacters::ends(c.text);
    size_t expected = c.characters == 0 ? 0 : c.characters <= ends.size() ? ends[c.characters - 1] : strlen(c.text);
    EXPECT_EQ(UnicodeCharacters::prefixLength(c.text, c.characters), expected) << c.text;
  }
}
