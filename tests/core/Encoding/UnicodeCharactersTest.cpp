#include "Encoding/UnicodeCharacters.h"

#include <gtest/gtest.h>

#include <string>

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
