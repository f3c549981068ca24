#include "Color/HexColor.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(HexColorTest, HexReadsThreeSixOrEightDigitsAfterAHash) {
  struct Case {
    const char* text;
    std::optional<SRGBAColor> expected;
  };
  const Case cases[] = {
      {"#ffcc00", SRGBAColor{1, 0.8, 0, 1}},
      {"#FFF", SRGBAColor{1, 1, 1, 1}},
      {"#f80", SRGBAColor{1, 136 / 255.0, 0, 1}},
      {"#00000080", SRGBAColor{0, 0, 0, 128 / 255.0}},
      {"#ffcc00zz", SRGBAColor{1, 0.8, 0, 1}},  // an unreadable alpha pair is opaque
      {"#ffcc00\u00e9\u00e9", SRGBAColor{1, 0.8, 0, 1}},
      {"ffcc00", std::nullopt},
      {"#ffcc0", std::nullopt},
      {"#ffcg00", std::nullopt},
      {"#fg0", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {" #ffcc00", std::nullopt},  // nothing is trimmed
      {"#ffcc00 ", std::nullopt},
      {"#ffcc00ff00", std::nullopt},
      // Digits are counted as characters: an accented letter is one, and not a digit.
      {"#ffcce\u0301", std::nullopt},
      {"#e\u0301e\u0301e\u0301", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHexColor(c.text), c.expected) << c.text;
}
