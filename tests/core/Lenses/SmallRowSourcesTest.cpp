/*
 * Checks the small row sources that turn row numbers into byte ranges: a frozen one backed by a
 * function, an empty one, one that hides the first row of its base, and one over the lines of a
 * text buffer. They share two rules: a row out of range gives the range 0 to 0, and a snapshot
 * keeps the rows as they were or throws RowSnapshotError when they are not settled. The line
 * source depends on how far its buffer's line index has come.
 */
#include <gtest/gtest.h>

#include "Lenses/BufferLineRowSource.h"
#include "Lenses/EmptyRowSource.h"
#include "Lenses/OffsetRowSource.h"
#include "Rendering/FrozenRowSource.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;

namespace {

std::vector<ByteRange> rowsOf(const RowSource& source) {
  std::vector<ByteRange> rows;
  for (int64_t row = 0; row < source.rowCount(); ++row) rows.push_back(source.byteRange(row));
  return rows;
}

std::shared_ptr<FrozenRowSource> frozen(std::vector<ByteRange> rows) {
  // The lambda holds its own copy of the rows, so the source can outlive the argument.
  return std::make_shared<FrozenRowSource>(int64_t(rows.size()), [rows](int64_t row) { return rows[size_t(row)]; });
}

TEST(FrozenRowSourceTest, AsksItsFunctionOnlyForItsRowsAndIsItsOwnSnapshot) {
  std::vector<int64_t> asked;
  auto source = std::make_shared<FrozenRowSource>(3, [&](int64_t row) {
    asked.push_back(row);
    return ByteRange{row * 10, row * 10 + 5};
  });
  EXPECT_EQ(source->byteRange(3), (ByteRange{0, 0}));
  EXPECT_EQ(source->byteRange(-1), (ByteRange{0, 0}));
  EXPECT_EQ(rowsOf(*source), (std::vector<ByteRange>{{0, 5}, {10, 15}, {20, 25}}));
  // The calls for rows 3 and -1 are missing here: they were answered without asking the function,
  // which therefore needs no bounds check of its own.
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(source->snapshot(nullptr), source);
}

TEST(SmallRowSourcesTest, EmptyAndOffsetSources) {
  auto empty = std::make_shared<EmptyRowSource>();
  EXPECT_EQ(empty->rowCount(), 0);
  EXPECT_EQ(empty->byteRange(0), (ByteRange{0, 0}));
  EXPECT_EQ(empty->snapshot(nullptr), empty);

  EXPECT_EQ(OffsetRowSource(frozen({})).rowCount(), 0);
  // A base with no rows or just one leaves nothing after the first is hidden; the count stops at 0
  // and does not go negative.
  EXPECT_EQ(OffsetRowSource(frozen({{0, 3}})).rowCount(), 0);
  OffsetRowSource records(frozen({{0, 3}, {4, 7}, {8, 9}}));
  EXPECT_EQ(rowsOf(records), (std::vector<ByteRange>{{4, 7}, {8, 9}}));
  EXPECT_EQ(records.byteRange(2), (ByteRange{0, 0}));
  // Row -1 would be the hidden first row of the base if it were merely shifted by one, so the
  // bounds must be checked before the shift.
  EXPECT_EQ(records.byteRange(-1), (ByteRange{0, 0}));
  EXPECT_EQ(rowsOf(*records.snapshot(nullptr)), rowsOf(records));

  // The base's refusal passes through.
  struct Unready final : RowSource {
    int64_t rowCount() const override { return 2; }
    ByteRange byteRange(int64_t) const override { return {0, 0}; }
  };
  EXPECT_THROW(OffsetRowSource(std::make_shared<Unready>()).snapshot(nullptr), RowSnapshotError);
}

TEST(SmallRowSourcesTest, BufferLinesLeaveOutOneLineFeedAndKeepCarriageReturns) {
  struct Case {
    std::string text;
    std::vector<ByteRange> rows;
  };
  // A final line feed opens no further row. In the fourth text the empty line is the range 2 to 2,
  // and the last row, 3 to 5, keeps its carriage return.
  const std::vector<Case> cases = {
      {"a\nb", {{0, 1}, {2, 3}}},   {"a\r\nb", {{0, 2}, {3, 4}}},
      {"a\nb\n", {{0, 1}, {2, 3}}}, {"a\n\nb\r\n", {{0, 1}, {2, 2}, {3, 5}}},
      {"single", {{0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto buffer = test::openIndexed(c.text);
    BufferLineRowSource lines(buffer);
    EXPECT_EQ(rowsOf(lines), c.rows);
    EXPECT_EQ(lines.byteRange(int64_t(c.rows.size())), (ByteRange{0, 0}));
    auto snapshot = lines.snapshot(std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer}));
    EXPECT_EQ(rowsOf(*snapshot), c.rows);
  }
}

// An index that stopped part-way (as one still running) counts only the lines whose line feed it
// has seen: the last of them ends at its line feed, not at the end of the document it has not read.
TEST(SmallRowSourcesTest, BufferLinesOfAnUnfinishedIndexEndAtTheirLineFeeds) {
  // Reads that end past byte 6 come back empty. In steps of 3 bytes the index sees the line feeds
  // at 2 and 5 and then stops, so "ef" is not counted.
  auto failing = std::make_shared<test::ScriptedProvider>(
      test::toBytes("ab\ncd\nef\n"), [](UByteRange in, Bytes honest) { return in.upper > 6 ? Bytes{} : honest; });
  auto buffer = test::openIndexed(failing, 3);
  ASSERT_TRUE(buffer);
  ASSERT_FALSE(buffer->isFullyIndexed());
  BufferLineRowSource lines(buffer);
  EXPECT_EQ(rowsOf(lines), (std::vector<ByteRange>{{0, 2}, {3, 5}}));
}

TEST(SmallRowSourcesTest, BufferLinesSnapshotOnlyAFullyIndexedBuffer) {
  const std::string still = "Table is still indexing. Run the query again when indexing finishes.";
  auto buffer = test::openIndexed("a\nb\n");
  BufferLineRowSource lines(buffer);
  try {
    // The reader holds the same text as the buffer but has no line index, and that is enough to be
    // refused.
    lines.snapshot(std::make_shared<ArrayByteReader>(test::toBytes("a\nb\n")));
    FAIL() << "a plain reader gave a snapshot";
  } catch (const RowSnapshotError& error) {
    EXPECT_EQ(error.message, still);
  }

  // A buffer whose line index failed is never fully indexed.
  auto failing = std::make_shared<test::ScriptedProvider>(
      test::toBytes("ab\ncd\nef\n"), [](UByteRange in, Bytes honest) { return in.upper > 6 ? Bytes{} : honest; });
  auto unindexed = std::make_shared<PieceTableBuffer>(failing, 3, std::make_shared<test::ManualScheduler>());
  try {
    // The source's own buffer is fully indexed; it is the buffer passed in that decides.
    lines.snapshot(unindexed);
    FAIL() << "an unindexed buffer gave a snapshot";
  } catch (const RowSnapshotError& error) {
    EXPECT_EQ(error.message, still);
  }
}

}  // namespace
