/*
 * Pins down the arithmetic and text of a byte grid with worked values: how bytes become numbers
 * and digits, where a caret falls, how wide a row is and what it prints. The first tests cover the
 * number conversions, and the row texts at the end show the same digit widths and byte orders at
 * work. Expectations sit on the edges: empty input, values one past the largest, carets outside
 * the document, widths a fraction too small. No state passes between the tests.
 */
#include "Rendering/ByteGridLayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Rendering/ByteGridTypes.h"

using namespace quarn;

namespace {

// The order matches the columns of the digit table below, where expected[r] is compared with
// kRadixes[r], so reordering one means reordering the other.
constexpr ByteRadix kRadixes[] = {ByteRadix::hexadecimal, ByteRadix::decimal, ByteRadix::octal, ByteRadix::binary};
constexpr ByteUnit kUnits[] = {ByteUnit::byte, ByteUnit::word, ByteUnit::dword, ByteUnit::qword};

// Each number is the digit count of the largest value that many bytes can hold. Three bytes reach
// 16777215, eight decimal digits, and their 24 bits make eight octal digits.
TEST(ByteGridTypesTest, DigitsOfEveryUnitAndOfAPartialOne) {
  // Columns: hexadecimal, decimal, octal, binary.
  const std::vector<std::pair<int64_t, std::vector<int64_t>>> table = {
      {1, {2, 3, 3, 8}}, {2, {4, 5, 6, 16}}, {3, {6, 8, 8, 24}}, {4, {8, 10, 11, 32}}, {8, {16, 20, 22, 64}},
  };
  for (const auto& [bytes, expected] : table) {
    for (size_t r = 0; r < 4; ++r) {
      EXPECT_EQ(digits(kRadixes[r], bytes), expected[r]) << toString(kRadixes[r]) << " " << bytes;
    }
  }
}

TEST(ByteGridTypesTest, ParseUnit) {
  struct Case {
    ByteRadix radix;
    std::string text;
    int64_t bytes;
    std::optional<uint64_t> value;
  };
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const Case cases[] = {
      {ByteRadix::hexadecimal, "ff", 1, 255},
      {ByteRadix::hexadecimal, "FF", 1, 255},
      {ByteRadix::hexadecimal, "100", 1, std::nullopt},
      {ByteRadix::hexadecimal, "100", 2, 256},
      {ByteRadix::decimal, "255", 1, 255},
      {ByteRadix::decimal, "256", 1, std::nullopt},
      {ByteRadix::octal, "377", 1, 255},
      {ByteRadix::octal, "400", 1, std::nullopt},
      {ByteRadix::octal, "8", 1, std::nullopt},
      {ByteRadix::binary, "2", 1, std::nullopt},
      {ByteRadix::binary, "11111111", 1, 255},
      {ByteRadix::hexadecimal, "ffffffffffffffff", 8, max},
      {ByteRadix::hexadecimal, "10000000000000000", 8, std::nullopt},
      {ByteRadix::decimal, "18446744073709551615", 8, max},
      {ByteRadix::decimal, "18446744073709551616", 8, std::nullopt},
      {ByteRadix::hexadecimal, "+7f", 1, 0x7f},
      {ByteRadix::hexadecimal, "-0", 1, 0},
      {ByteRadix::decimal, "-000", 2, 0},
      {ByteRadix::hexadecimal, "-1", 1, std::nullopt},
      {ByteRadix::hexadecimal, "", 1, std::nullopt},
      {ByteRadix::hexadecimal, "+", 1, std::nullopt},
      {ByteRadix::hexadecimal, "-", 1, std::nullopt},
      {ByteRadix::hexadecimal, " f", 1, std::nullopt},
      {ByteRadix::hexadecimal, "f ", 1, std::nullopt},
      {ByteRadix::hexadecimal, "g", 1, std::nullopt},
      {ByteRadix::decimal, "a", 1, std::nullopt},
      {ByteRadix::hexadecimal, "+-0", 1, std::nullopt},
  };
  // A text must fit the unit as well as parse: hexadecimal 100 is 256, too much for one byte but
  // fine for two. One leading sign is accepted, but a minus only before zeros, so -000 gives 0 and
  // -1 gives nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(parseUnit(c.radix, c.text, c.bytes), c.value) << toString(c.radix) << " \"" << c.text << "\" " << c.bytes;
  }
}

TEST(ByteGridTypesTest, ComposeAndDecompose) {
  const std::vector<uint8_t> bytes{0x34, 0x12};
  EXPECT_EQ(compose(ByteEndianness::little, bytes), 0x1234u);
  EXPECT_EQ(compose(ByteEndianness::big, bytes), 0x3412u);
  EXPECT_EQ(compose(ByteEndianness::little, {}), 0u);
  EXPECT_EQ(compose(ByteEndianness::big, {}), 0u);
  const std::vector<uint8_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // In little-endian order byte i lands at bit 8 * i, so a ninth would start at bit 64. In
  // big-endian order later bytes push earlier ones up, and the first of nine drops out at the top.
  EXPECT_EQ(compose(ByteEndianness::little, nine), 0x0807060504030201u) << "bytes past the eighth add nothing";
  EXPECT_EQ(compose(ByteEndianness::big, nine), 0x0203040506070809u) << "only the last eight count";

  EXPECT_EQ(decompose(ByteEndianness::little, 0x1234, 2), (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_EQ(decompose(ByteEndianness::big, 0x1234, 2), (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_EQ(decompose(ByteEndianness::little, 0x1ff, 1), (std::vector<uint8_t>{0xff}));
  EXPECT_EQ(decompose(ByteEndianness::big, 0x1ff, 1), (std::vector<uint8_t>{0xff}));
  EXPECT_TRUE(decompose(ByteEndianness::big, 0x1ff, 0).empty());
}

TEST(ByteGridTypesTest, ComposeUndoesDecomposeForEveryUnitAndOrder) {
  std::mt19937_64 rng(20240611);
  for (ByteUnit unit : kUnits) {
    const int64_t n = rawValue(unit);
    // Shifting a 64-bit value by 64 is undefined, so eight bytes take the full mask directly; two
    // bytes give (1 << 16) - 1 = 0xffff.
    const uint64_t mask = n >= 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << (8 * n)) - 1;
    for (ByteEndianness order : {ByteEndianness::little, ByteEndianness::big}) {
      for (uint64_t value : {uint64_t(0), mask}) EXPECT_EQ(compose(order, decompose(order, value, n)), value);
      for (int i = 0; i < 2000; ++i) {
        uint64_t value = rng() & mask;
        ASSERT_EQ(compose(order, decompose(order, value, n)), value) << n << " bytes, " << toString(order);
      }
    }
  }
}

TEST(ByteGridLayoutTest, CaretRowAndColumn) {
  struct Case {
    int64_t caret, count, row, column;
  };
  const Case cases[] = {
      {0, 0, 0, 0},    {5, 0, 0, 0},  // an empty document
      {32, 32, 1, 16},                // after the last byte of a full last row
      {31, 32, 1, 15}, {16, 32, 1, 0}, {33, 33, 2, 1}, {17, 33, 1, 1}, {-4, 32, 0, 0},  // before the start
      {99, 32, 1, 16},                                                                  // beyond the end: the end
  };
  const ByteGridLayout grid{16};
  // Plain division would put caret 32 of 32 on row 2, which holds no bytes, so it rests at column
  // 16 of row 1. With 33 bytes row 2 exists, and caret 33 is at its column 1.
  for (const Case& c : cases) {
    EXPECT_EQ(grid.row(c.caret, c.count), c.row) << c.caret << " of " << c.count;
    EXPECT_EQ(grid.byteColumn(c.caret, c.count), c.column) << c.caret << " of " << c.count;
  }
  EXPECT_EQ((ByteGridLayout{0}).row(3, 10), 3) << "no bytes per row counts as one";
}

TEST(ByteGridLayoutTest, RowsOffsetDigitsAndFittingWidths) {
  EXPECT_EQ(ByteGrid::rowCount(0, 16), 1);
  EXPECT_EQ(ByteGrid::rowCount(32, 16), 2);
  EXPECT_EQ(ByteGrid::rowCount(33, 16), 3);
  EXPECT_EQ(ByteGrid::offsetDigits(0), 8);
  // Digits are sized for the last offset, not for the count: 2^32 bytes end at offset FFFFFFFF,
  // still eight digits, and one more byte needs a ninth.
  EXPECT_EQ(ByteGrid::offsetDigits(int64_t(1) << 32), 8);
  EXPECT_EQ(ByteGrid::offsetDigits((int64_t(1) << 32) + 1), 9);
  EXPECT_EQ(ByteGrid::offsetDigits(std::numeric_limits<int64_t>::max()), 16);
  EXPECT_EQ(ByteGrid::unitsPerRow(16, 4), 4);
  EXPECT_EQ(ByteGrid::unitsPerRow(8, 16), 1);

  // Hexadecimal bytes, 8 offset digits: 43, 75, 107 and 139 cells plus the margin.
  const ByteGrid::Columns hexBytes{8, 1, 2};
  const double cw = 7;
  // Each byte costs four cells on top of eleven fixed ones: 8 * 4 + 11 = 43 and 16 * 4 + 11 = 75.
  EXPECT_EQ(hexBytes.width(8, cw), 43 * cw + 8);
  EXPECT_EQ(hexBytes.width(16, cw), 75 * cw + 8);
  EXPECT_EQ(hexBytes.width(24, cw), 107 * cw + 8);
  EXPECT_EQ(hexBytes.width(32, cw), 139 * cw + 8);
  EXPECT_EQ(hexBytes.fittingBytesPerRow(75 * cw + 8, cw), 16);
  EXPECT_EQ(hexBytes.fittingBytesPerRow(75 * cw + 7.9, cw), 8);
  EXPECT_EQ(hexBytes.fittingBytesPerRow(10, cw), 8) << "too narrow for 8 still shows 8";
  EXPECT_EQ(hexBytes.fittingBytesPerRow(5000, cw), 32);
  // A width of zero or less gives no answer at all, unlike one that is merely too narrow.
  EXPECT_EQ(hexBytes.fittingBytesPerRow(0, cw), std::nullopt);
  EXPECT_EQ(hexBytes.fittingBytesPerRow(-3, cw), std::nullopt);
}

TEST(ByteGridLayoutTest, RowTexts) {
  EXPECT_EQ(ByteGrid::offsetLabel(0, 8), "00000000");
  EXPECT_EQ(ByteGrid::offsetLabel(int64_t(1) << 32, 9), "100000000");
  EXPECT_EQ(ByteGrid::offsetLabel(0xabc0, 8), "0000ABC0");
  EXPECT_EQ(ByteGrid::legend(4, 4, 8), "00000000 00000004 00000008 0000000C ");
  EXPECT_EQ(ByteGrid::legend(3, 1, 2), "00 01 02 ");
  EXPECT_EQ(ByteGrid::legend(2, 8, 3), "000 008 ");

  const std::vector<uint8_t> tail{0x01, 0x02, 0x03};
  // A row keeps its full width when the bytes run out. A hexadecimal dword takes eight digits and
  // a space, so three bytes print six digits padded to nine cells, and the absent second unit is
  // nine spaces.
  EXPECT_EQ(ByteGrid::unitsText(tail, 2, ByteRadix::hexadecimal, ByteUnit::dword, ByteEndianness::little),
            "030201   " + std::string(9, ' '));
  EXPECT_EQ(ByteGrid::unitsText(tail, 1, ByteRadix::hexadecimal, ByteUnit::dword, ByteEndianness::big), "010203   ");
  EXPECT_EQ(ByteGrid::unitsText(std::vector<uint8_t>{0x07, 0x00, 0x07}, 2, ByteRadix::decimal, ByteUnit::word,
                                ByteEndianness::little),
            "00007 007   ");
  EXPECT_EQ(ByteGrid::unitsText(std::vector<uint8_t>{0xab, 0x05}, 2, ByteRadix::binary, ByteUnit::byte,
                                ByteEndianness::little),
            "10101011 00000101 ");
  EXPECT_EQ(ByteGrid::unitsText({}, 2, ByteRadix::hexadecimal, ByteUnit::byte, ByteEndianness::little), "      ");

  EXPECT_EQ(ByteGrid::asciiText(std::vector<uint8_t>{0x1f, 0x7f, 0x80, 0x20, 'A', '~'}), "... A~");
}

}  // namespace
