/*
 * Checks how bytes in each supported encoding become UTF-8 text, and how much of a cut piece of
 * bytes can be decoded yet. The two halves complement each other: decode turns whatever is
 * malformed or unfinished into replacement characters, while wholeCharacterPrefix holds back an
 * ending that more bytes could still complete. Each test is a table of byte sequences with their
 * expected result.
 */
#include "Encoding/EncodingDecoder.h"

#include <gtest/gtest.h>

#include "Model/ByteRange.h"

using namespace quarn;

namespace {
// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

// Makes a new decoder for each call, so no case can affect the next.
std::string decode(DetectedEncoding encoding, const Bytes& bytes) { return EncodingDecoder{encoding}.decode(bytes); }
}  // namespace

TEST(EncodingDecoderTest, ValidTextDecodesInEveryEncoding) {
  struct Case {
    DetectedEncoding encoding;
    Bytes bytes;
    std::string text;
  };
  // The UTF-16 cases hold the pair D83D DE00, which is 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
  // Byte 0x80 tells the one-byte encodings apart: U+0080 in Latin-1, the euro sign in
  // Windows-1252. The text with a zero character gives its length, as a plain literal would end at
  // that zero.
  const Case cases[] = {
      {DetectedEncoding::utf8(), {'c', 'a', 'f', 0xC3, 0xA9}, "caf\u00E9"},
      {DetectedEncoding::utf16(false),
       {'h', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE},
       "h\u00E9\u20AC\U0001F600"},
      {DetectedEncoding::utf16(true), {0, 'h', 0, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}, "h\u00E9\u20AC\U0001F600"},
      {DetectedEncoding::utf32(false), {'h', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}, "h\U0001F600"},
      {DetectedEncoding::utf32(true), {0, 0, 0, 'h', 0x00, 0x01, 0xF6, 0x00}, "h\U0001F600"},
      {DetectedEncoding::latin1(), {'a', 0x80, 0x9D, 0xE9, 0xFF}, "a\u0080\u009D\u00E9\u00FF"},
      {DetectedEncoding::windows1252(), {0x80, 0x85, 0x93, 0x94, 0x9F, 0xE9}, "\u20AC\u2026\u201C\u201D\u0178\u00E9"},
      // The five bytes Windows-1252 leaves undefined keep their Latin-1 meaning.
      {DetectedEncoding::windows1252(), {0x81, 0x8D, 0x8F, 0x90, 0x9D}, "\u0081\u008D\u008F\u0090\u009D"},
      {DetectedEncoding::utf16(false), {0, 0, 'a', 0}, std::string("\0a", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.encoding, c.bytes), c.text) << c.encoding.displayName();
  }
}

TEST(EncodingDecoderTest, EachBadUnitBecomesOneReplacementAndTheRestStays) {
  struct Case {
    const char* name;
    DetectedEncoding encoding;
    Bytes bytes;
    std::string text;
  };
  // A lone surrogate uses up only its own unit, so the letter after it survives. A partial unit
  // gives one replacement however many bytes it has: the two bytes 'b', 0 at the end of UTF-32
  // become one. The bytes 00 00 11 00 are 0x110000, the first value past the Unicode range.
  const Case cases[] = {
      {"UTF-16 lone high surrogate", DetectedEncoding::utf16(false), {'a', 0, 0x3D, 0xD8, 'b', 0}, "a" + kFFFD + "b"},
      {"UTF-16 lone low surrogate", DetectedEncoding::utf16(false), {0x00, 0xDE, 'b', 0}, kFFFD + "b"},
      {"UTF-16 high surrogate at the end", DetectedEncoding::utf16(true), {0, 'a', 0xD8, 0x3D}, "a" + kFFFD},
      {"UTF-16 odd trailing byte", DetectedEncoding::utf16(false), {'a', 0, 'b'}, "a" + kFFFD},
      {"UTF-32 beyond U+10FFFF", DetectedEncoding::utf32(false), {0x00, 0x00, 0x11, 0x00, 'a', 0, 0, 0}, kFFFD + "a"},
      {"UTF-32 surrogate", DetectedEncoding::utf32(true), {0, 0, 0xD8, 0x00, 0, 0, 0, 'a'}, kFFFD + "a"},
      {"UTF-32 partial unit", DetectedEncoding::utf32(false), {'a', 0, 0, 0, 'b', 0}, "a" + kFFFD},
      {"UTF-8 stays UTF-8 with replacements", DetectedEncoding::utf8(), {'a', 0xFF, 'b'}, "a" + kFFFD + "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.encoding, c.bytes), c.text) << c.name;
  }
}

TEST(EncodingDecoderTest, WholeCharacterPrefixDropsOnlyAnUnfinishedLastCharacter) {
  struct Case {
    const char* name;
    DetectedEncoding encoding;
    Bytes bytes;
    // Number of bytes from the front that can be decoded now.
    size_t prefix;
  };
  // What matters is whether more bytes could finish the character. E2 or F0 9F 98 could go on, so
  // both are dropped; E0 80 cannot, since E0 needs A0 to BF next, so all three bytes stay. In
  // UTF-16 BE, D8 3D DE loses the half unit and then the high surrogate waiting for it, which
  // leaves 0.
  const Case cases[] = {
      {"UTF-8 complete", DetectedEncoding::utf8(), {'a', 0xC3, 0xA9}, 3},
      {"UTF-8 cut after the lead", DetectedEncoding::utf8(), {'a', 0xE2}, 1},
      {"UTF-8 cut inside a four-byte character", DetectedEncoding::utf8(), {'a', 0xF0, 0x9F, 0x98}, 1},
      {"UTF-8 invalid end is kept for its replacement", DetectedEncoding::utf8(), {'a', 0xFF}, 2},
      {"UTF-8 stray continuation is kept", DetectedEncoding::utf8(), {'a', 0x80}, 2},
      {"UTF-8 invalid second byte is kept", DetectedEncoding::utf8(), {'a', 0xE0, 0x80}, 3},
      {"UTF-16 half a unit", DetectedEncoding::utf16(false), {'a', 0, 'b'}, 2},
      {"UTF-16 high surrogate of a cut pair", DetectedEncoding::utf16(false), {'a', 0, 0x3D, 0xD8}, 2},
      {"UTF-16 BE high surrogate and half its partner", DetectedEncoding::utf16(true), {0xD8, 0x3D, 0xDE}, 0},
      {"UTF-32 partial unit", DetectedEncoding::utf32(false), {'a', 0, 0, 0, 'b', 0, 0}, 4},
      {"Latin-1 any length", DetectedEncoding::latin1(), {0xE9, 0xE9, 0xE9}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodingDecoder{c.encoding}.wholeCharacterPrefix(c.bytes), c.prefix) << c.name;
  }
}
