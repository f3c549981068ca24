/*
 * Splits the text after "#" into characters, pairs them into channels and scales each pair to the
 * range 0 to 1. The number of characters, not bytes, picks the form.
 */
#include "Color/HexColor.h"

#include <string>
#include <vector>

#include "Encoding/UnicodeCharacters.h"

namespace quarn {

namespace {

std::optional<int> hexDigit(std::string_view character) {
  // A character of several bytes is no digit: three two-byte letters count as 3, not 6, and fail
  // here.
  if (character.size() != 1) return std::nullopt;
  const char c = character[0];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<double> channel(std::string_view high, std::string_view low) {
  auto h = hexDigit(high);
  auto l = hexDigit(low);
  if (!h || !l) return std::nullopt;
  // "f8" gives 15 * 16 + 8 = 248, and 248 / 255 is about 0.973.
  return double(*h * 16 + *l) / 255.0;
}

}  // namespace

std::optional<SRGBAColor> parseHexColor(std::string_view text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  const std::string_view digits = text.substr(1);
  std::vector<std::string_view> characters;
  size_t start = 0;
  for (size_t end : UnicodeCharacters::ends(digits)) {
    characters.push_back(digits.substr(start, end - start));
    start = end;
  }
  std::optional<double> red, green, blue;
  double alpha = 1;
  switch (characters.size()) {
    case 3:
      // Passing one digit twice doubles it: "8" becomes 8 * 16 + 8 = 136, as "88" would.
      red = channel(characters[0], characters[0]);
      green = channel(characters[1], characters[1]);
      blue = channel(characters[2], characters[2]);
      break;
    case 6:
    case 8:
      red = channel(characters[0], characters[1]);
      green = channel(characters[2], characters[3]);
      blue = channel(characters[4], characters[5]);
      if (characters.size() == 8) alpha = channel(characters[6], characters[7]).value_or(1.0);
      break;
    default: return std::nullopt;
  }
  if (!red || !green || !blue) return std::nullopt;
  return SRGBAColor{*red, *green, *blue, alpha};
}

}  // namespace quarn
