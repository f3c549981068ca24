#include "Rendering/MeasuredLine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Rendering/ColumnMetrics.h"
#include "support/ControlledProgressiveSource.h"
#include "support/TestBuffers.h"

using namespace quarn;
using quarn::test::openIndexed;

namespace {

const WrapLayout kTabs4(1, 4);

// Text mixing everything the tab arithmetic treats apart: plain runs, tabs, wide letters,
// combining marks, four-byte pictographs, invalid and cut sequences, stray continuation bytes.
std::string mixedText(std::mt19937_64& rng, size_t bytes) {
  static const std::string pieces[] = {
      "plain text ", "\t",       "\xE4\xB8\xAD", "e\xCC\x81", "\xF0\x9F\x98\x80", "\xC3\x28",
      "\xE2\x82",    "\x80\x80", "  ",           "x",         "\xCC\x81",         "\xC3\xA9",
  };
  std::string text;
  while (text.size() < bytes) text += pieces[rng() % std::size(pieces)];
  text.resize(bytes);
  return text;
}

struct Cell {
  int64_t byte, length, column, width;
  friend bool operator==(const Cell&, const Cell&) = default;
};

std::vector<Cell> cellsOf(const RowCells& row) {
  std::vector<Cell> out;
  for (const RowCells::Cell& c : row.cells) out.push_back({c.byte, c.length, c.column, c.width});
  return out;
}

// What the old whole-prefix walk gives: the reference.
MeasuredLine reference(const TextBuffer& buffer, int64_t line) {
  ByteRange text = *buffer.textByteRange(line);
  int64_t prefix = std::min(text.count(), TextBuffer::kMaxLineTextBytes);
  return MeasuredLine::over(buffer.bytes({text.lower, text.lower + prefix}), text.count(), kTabs4);
}

}  // namespace

// A long line read by stretches (its summary cached) and the same line walked whole agree on
// every column, cell, offset and grapheme boundary, before the prefix's end and past it.
TEST(MeasuredLineTest, StretchesAgreeWithTheWholePrefix) {
  std::mt19937_64 rng(42);
  const std::string lines[] = {
      mixedText(rng, 40000), std::string(5, ' ') + mixedText(rng, 300000),
      std::string(100000, 'a') + mixedText(rng, 200000),  // plain at first, not plain after
      std::string(280000, 'b'),                           // plain to its end, past the prefix
  };
  std::string content;
  for (const std::string& line : lines) content += line + "\n";
  auto buffer = openIndexed(content);
  ASSERT_TRUE(buffer);

  for (int64_t line = 0; line < int64_t(std::size(lines)); ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    MeasuredLine whole = reference(*buffer, line);
    MeasuredLine first = MeasuredLine::read(*buffer, line, kTabs4);
    MeasuredLine windowed = MeasuredLine::read(*buffer, line, kTabs4);
    EXPECT_TRUE(first.hasAllBytes()) << "the first reading measures the whole prefix";
    ASSERT_FALSE(windowed.hasAllBytes()) << "the second comes from the cache";
    EXPECT_EQ(windowed.length(), whole.length());
    EXPECT_EQ(windowed.measured(), whole.measured());
    EXPECT_EQ(windowed.prefixColumns(), kTabs4.displayColumns(whole.bytes()));
    EXPECT_EQ(windowed.leadingSpaces(), line == 1 ? 5 : 0);
    for (int64_t exactUpTo : {int64_t(8192), int64_t(1) << 40}) {
      EXPECT_EQ(windowed.scrollColumns(exactUpTo), whole.scrollColumns(exactUpTo));
    }

    const int64_t length = whole.length();
    const int64_t lineStart = buffer->byteOffset(line);
    auto readBeyond = [&](ByteRange part) { return buffer->bytes({lineStart + part.lower, lineStart + part.upper}); };
    const int64_t columns = whole.column(length);
    for (int i = 0; i < 200; ++i) {
      int64_t byte = int64_t(rng() % uint64_t(length + 2));
      ASSERT_EQ(windowed.column(byte), whole.column(byte)) << "byte " << byte;
      ASSERT_EQ(first.column(byte), whole.column(byte)) << "byte " << byte;
      int64_t offset = int64_t(rng() % uint64_t(whole.measured() + 1));
      ASSERT_EQ(windowed.graphemeAligned(offset), whole.graphemeAligned(offset)) << "offset " << offset;
      int64_t column = int64_t(rng() % uint64_t(columns + 10));
      ASSERT_EQ(windowed.byteOffset(column), whole.byteOffset(column)) << "column " << column;
      int64_t width = int64_t(rng() % 300);
      RowCells expected = RowCells::build(whole.bytes(), length, kTabs4, column, column + width, readBeyond);
      for (const MeasuredLine* measured : {&windowed, &first}) {
        RowCells got = measured->cells(column, column + width);
        ASSERT_EQ(cellsOf(got), cellsOf(expected)) << "columns " << column << " + " << width;
        ASSERT_EQ(got.scalars, expected.scalars);
        ASSERT_EQ(std::tie(got.startByte, got.startColumn, got.endByte, got.endColumn),
                  std::tie(expected.startByte, expected.startColumn, expected.endByte, expected.endColumn));
      }
    }
  }
}

// An edit that keeps the line's place and length still changes what is measured: the summary is
// kept under the buffer's content stamp, which every edit and every rebaseline renews.
TEST(MeasuredLineTest, AnEditOfTheSameLengthIsMeasuredAfresh) {
  const std::string line = std::string(30000, 'a');
  auto buffer = openIndexed(line + "\n" + line + "\n");
  ASSERT_TRUE(buffer);
  EXPECT_EQ(MeasuredLine::read(*buffer, 0, kTabs4).prefixColumns(), 30000);
  EXPECT_EQ(MeasuredLine::read(*buffer, 0, kTabs4).prefixColumns(), 30000);
  const uint64_t before = buffer->contentStamp();
  buffer->deleteRange({0, 1});
  buffer->insert("\t", 0);
  EXPECT_NE(buffer->contentStamp(), before);
  MeasuredLine edited = MeasuredLine::read(*buffer, 0, kTabs4);
  EXPECT_EQ(edited.prefixColumns(), 30003);
  EXPECT_FALSE(edited.plainPrefix());
  EXPECT_EQ(MeasuredLine::read(*buffer, 0, kTabs4).column(2), 5);
  // Another buffer over the same text has its own stamp.
  auto other = openIndexed(line + "\n");
  EXPECT_NE(other->contentStamp(), buffer->contentStamp());
  EXPECT_EQ(MeasuredLine::read(*other, 0, kTabs4).prefixColumns(), 30000);
  // Another tab width is another measurement.
  EXPECT_EQ(MeasuredLine::read(*buffer, 0, WrapLayout(1, 8)).prefixColumns(), 30007);
}
