/*
 * Checks how an encoding and the length of its byte-order mark are guessed from a sample, and the
 * properties each encoding reports about itself. A mark decides first, then the share and position
 * of zero bytes, then whether the sample is valid UTF-8, with Windows-1252 as the fallback. The
 * cases sit on both sides of each threshold, so a changed limit shows up as a failed row.
 */
#include "Encoding/EncodingDetector.h"

#include <gtest/gtest.h>

#include "Model/ByteRange.h"

using namespace quarn;

namespace {
// Puts the encoding's name and the mark length into failure messages.
std::string describe(const EncodingDetector::Result& r) {
  return std::string(r.encoding.displayName()) + " bom " + std::to_string(r.bomLength);
}

// A sample of n bytes of 'a' with zero bytes at the given positions.
Bytes withZeros(size_t n, std::initializer_list<size_t> zeros) {
  // The letters alone are valid UTF-8, so only the zeros can lead to another result. Positions
  // must be below n, as the indexing is unchecked.
  Bytes sample(n, 'a');
  for (size_t at : zeros) sample[at] = 0;
  return sample;
}
}  // namespace

TEST(EncodingDetectorTest, DetectsInOrderMarkThenZeroBytesThenUTF8Validity) {
  struct Case {
    const char* name;
    Bytes sample;
    EncodingDetector::Result expected;
  };
  const auto utf8 = DetectedEncoding::utf8();
  const auto le16 = DetectedEncoding::utf16(false), be16 = DetectedEncoding::utf16(true);
  const auto le32 = DetectedEncoding::utf32(false), be32 = DetectedEncoding::utf32(true);
  const auto cp1252 = DetectedEncoding::windows1252();
  // FF FE also begins the UTF-32 LE mark FF FE 00 00, so the longer mark has to be tried first.
  // Zeros on odd positions point to little endian, on even ones to big endian. The seven-byte
  // sample has three zeros, all odd, and fails only by its length. E9 before a letter breaks
  // UTF-8, but E2 82 at the very end may just be cut off and does not count against it.
  const Case cases[] = {
      {"empty", {}, {utf8, 0}},
      {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'h', 'i'}, {utf8, 3}},
      {"UTF-8 mark alone", {0xEF, 0xBB, 0xBF}, {utf8, 3}},
      {"UTF-32 LE mark before UTF-16 LE", {0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}, {le32, 4}},
      {"UTF-32 BE mark", {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}, {be32, 4}},
      {"UTF-16 LE mark", {0xFF, 0xFE, 0x41, 0x00}, {le16, 2}},
      {"UTF-16 BE mark", {0xFE, 0xFF, 0x00, 0x41}, {be16, 2}},
      {"cut UTF-8 mark is a character cut off at the end", {0xEF, 0xBB}, {utf8, 0}},
      {"seven bytes are too few for UTF-16", {0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44}, {utf8, 0}},
      {"eight bytes of UTF-16 LE", {0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44, 0x00}, {le16, 0}},
      {"eight bytes of UTF-16 BE", {0x00, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x44}, {be16, 0}},
      {"6 of 16 zero, all odd", withZeros(16, {1, 3, 5, 7, 9, 11}), {le16, 0}},
      {"5 of 16 zero: too few", withZeros(16, {1, 3, 5, 7, 9}), {utf8, 0}},
      // Nine tenths of the zeros on one side is enough, eight tenths is not.
      {"9 odd and 1 even zero", withZeros(20, {1, 3, 5, 7, 9, 11, 13, 15, 17, 0}), {le16, 0}},
      {"8 odd and 2 even zeros", withZeros(20, {1, 3, 5, 7, 9, 11, 13, 15, 0, 2}), {utf8, 0}},
      {"equal zeros on both sides", withZeros(16, {0, 1, 2, 3, 4, 5}), {utf8, 0}},
      {"zeros on even positions", withZeros(16, {0, 2, 4, 6, 8, 10}), {be16, 0}},
      {"lone E9 between letters", {'c', 'a', 'f', 0xE9, 's'}, {cp1252, 0}},
      {"the same text in UTF-8", {'c', 'a', 'f', 0xC3, 0xA9, 's'}, {utf8, 0}},
      {"character cut off at the end", {'a', 'b', 0xE2, 0x82}, {utf8, 0}},
  };
  for (const Case& c : cases) {
    auto result = EncodingDetector::detect(c.sample);
    EXPECT_EQ(result, c.expected) << c.name << ": got " << describe(result);
  }
}

TEST(EncodingDetectorTest, EncodingNamesAndUnits) {
  struct Case {
    DetectedEncoding encoding;
    const char* name;
    int64_t width;
    Bytes lineFeed;
  };
  // The 0A comes first in little endian and last in big endian; the other bytes of the unit are
  // zero.
  const Case cases[] = {
      {DetectedEncoding::utf8(), "UTF-8", 1, {0x0A}},
      {DetectedEncoding::utf16(false), "UTF-16 LE", 2, {0x0A, 0x00}},
      {DetectedEncoding::utf16(true), "UTF-16 BE", 2, {0x00, 0x0A}},
      {DetectedEncoding::utf32(false), "UTF-32 LE", 4, {0x0A, 0x00, 0x00, 0x00}},
      {DetectedEncoding::utf32(true), "UTF-32 BE", 4, {0x00, 0x00, 0x00, 0x0A}},
      {DetectedEncoding::latin1(), "Latin-1", 1, {0x0A}},
      {DetectedEncoding::windows1252(), "Windows-1252", 1, {0x0A}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.encoding.displayName(), c.name);
    EXPECT_EQ(c.encoding.codeUnitWidth(), c.width) << c.name;
    auto unit = c.encoding.lineFeedUnit();
    // Copied into Bytes so that it can be compared with the table's value.
    EXPECT_EQ(Bytes(unit.begin(), unit.end()), c.lineFeed) << c.name;
  }
  // Equality must tell apart byte order, unit width and also Latin-1 from Windows-1252, which
  // share both width and line feed.
  EXPECT_NE(DetectedEncoding::utf16(false), DetectedEncoding::utf16(true));
  EXPECT_NE(DetectedEncoding::utf16(false), DetectedEncoding::utf32(false));
  EXPECT_EQ(DetectedEncoding::utf32(true), DetectedEncoding::utf32(true));
  EXPECT_NE(DetectedEncoding::latin1(), DetectedEncoding::windows1252());
}
