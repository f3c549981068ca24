/*
 * Encodes bytes as Base64 and decodes them in three ways: strictly, leniently, and strictly in
 * pieces. The strict decode is the reference for the StreamDecoder, which must agree with it
 * wherever the input is cut. Refusal shows as an empty optional, or as false from finish.
 */
#include "Encoding/Base64.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using namespace quarn::test;

TEST(Base64Test, EncodesWithPaddingAndRoundTripsEveryByte) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xfb\xff", "+/8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64::encode(toBytes(c.plain)), c.encoded);
    EXPECT_EQ(Base64::decode(c.encoded), toBytes(c.plain)) << c.encoded;
  }
  // Lengths 0 to 69 meet each remainder modulo 3, and with it each amount of padding, many times
  // over.
  for (size_t length = 0; length < 70; ++length) {
    Bytes bytes = randomBytes(length, uint32_t(length + 1));
    EXPECT_EQ(Base64::decode(Base64::encode(bytes)), bytes) << length;
  }
}

TEST(Base64Test, RejectsAnythingButTheStrictForm) {
  // Refused here are missing or misplaced padding, data after padding, whitespace even at the end,
  // and the "-" and "_" of the URL-safe alphabet.
  const char* invalid[] = {"Zg",       "Zg=",  "Zm9v!A==", "Zm9v YQ==", "Zm9v\nYQ==", "Zm9vYQ==\n",
                           "Zg==Zg==", "=Zg=", "Z===",     "Zm-_",      "Zm9v\r\n",   "===="};
  for (const char* text : invalid) EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
}

// The form another tool prints: wrapped lines, a final line feed, a carriage return.
TEST(Base64Test, TheLenientFormSkipsWhatIsOutsideTheAlphabetAndStillNeedsWholeGroups) {
  struct Case {
    const char* text;
    std::optional<std::string> plain;
  };
  // Skipped characters do not count towards a group: "Zm9v-_==" shrinks to "Zm9v==", six
  // characters and so no whole groups. Data after padding is still refused, even across a line
  // break.
  for (const Case& c : {Case{"Zm9v\nYmFy\n", "foobar"}, Case{"Zm9vYg==\r\n", "foob"}, Case{" \n", ""},
                        Case{"Zm9v\xe2\x80\xa8YQ==", "fooa"}, Case{"Zm9vY\n", std::nullopt},
                        Case{"Zg==\nZg==\n", std::nullopt}, Case{"Zm9v-_==", std::nullopt}}) {
    std::optional<Bytes> decoded = Base64::decodeIgnoringUnknown(c.text);
    EXPECT_EQ(decoded ? std::optional(toString(*decoded)) : std::nullopt, c.plain) << c.text;
  }
  const Bytes bytes = randomBytes(1000, 7);
  std::string wrapped = Base64::encode(bytes);
  // The step is 77 because each inserted line feed pushes the rest along by one, which keeps 76
  // characters on a line.
  for (size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
  EXPECT_EQ(Base64::decodeIgnoringUnknown(wrapped + "\n"), bytes);
}

// Decoded in pieces, cut anywhere, a text decodes as it does whole, and is refused where it is.
TEST(Base64Test, InPiecesCutAnywhereTheStrictFormDecodesAsWhole) {
  const std::string texts[] = {"",         "Zg==",     "Zm8=",      "Zm9v",      "Zm9vYmFy", "Zm9vYg==",
                               "Zg",       "Zg=",      "Zm9v!A==",  "Zm9v YQ==", "Zg==Zg==", "=Zg=",
                               "Z===",     "====",     "Zm9vYQ==\n", Base64::encode(randomBytes(40, 3))};
  for (const std::string& text : texts) {
    const std::optional<Bytes> whole = Base64::decode(text);
    // Both ends are included, so empty pieces are fed too.
    for (size_t first = 0; first <= text.size(); ++first) {
      // Without an output buffer the decoder only checks the text, and its verdict must match the
      // full decode.
      Base64::StreamDecoder checking;
      checking.feed(text.substr(0, first));
      checking.feed(text.substr(first));
      EXPECT_EQ(checking.finish(), whole.has_value()) << text << " cut at " << first;
      for (size_t second = first; second <= text.size(); ++second) {
        Bytes bytes;
        Base64::StreamDecoder decoder(&bytes);
        decoder.feed(std::string_view(text).substr(0, first));
        decoder.feed(std::string_view(text).substr(first, second - first));
        decoder.feed(std::string_view(text).substr(second));
        const bool valid = decoder.finish();
        // The bytes count only once finish has accepted the text, because an error may show up
        // after earlier groups were decoded.
        EXPECT_EQ(valid ? std::optional(bytes) : std::nullopt, whole) << text << " cut at " << first << ", " << second;
      }
    }
  }
}
