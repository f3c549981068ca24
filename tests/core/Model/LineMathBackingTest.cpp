/*
 * Checks the arithmetic that maps document offsets to lines and bytes, both for a document read
 * straight from its provider and for one made of pieces. PieceFixture builds the piece case by
 * hand: it scans the provider, appends the added text, counts its line feeds, and moves tree and
 * add buffer into the math under test. The scan has to end before the math is asked, so
 * finishedIndex runs the main queue until a report says so. Since the pieces are written out in
 * the tests, their line-feed counts must match the bytes they name.
 */
#include "Model/LineMathBacking.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::ScriptedProvider;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

std::shared_ptr<LineIndex> finishedIndex(const std::shared_ptr<ContentProvider>& provider) {
  // Shared with the progress callback, so the flag stays valid for a report that arrives after
  // this function has returned. A failed scan ends the wait too.
  auto done = std::make_shared<bool>(false);
  auto index = LineIndex::make(provider, 3, std::make_shared<MainQueueScheduler>(),
                               [done](const LineIndex::Progress& p) { *done = p.finished || p.failed; });
  index->start();
  EXPECT_TRUE(MainQueue::runUntil([&] { return *done; }, std::chrono::seconds(30)));
  return index;
}

// Piece math over the provider's bytes and the added text, with the given pieces.
struct PieceFixture {
  // A given provider takes the place of the original text. The parameter has been moved from once
  // the member is set, hence this->provider from there on.
  PieceFixture(std::string_view original, std::string_view added, std::vector<Piece> pieces,
               std::shared_ptr<ContentProvider> provider = nullptr)
      : provider(provider ? std::move(provider) : std::make_shared<InMemoryContentProvider>(toBytes(original))),
        index(finishedIndex(this->provider)) {
    PieceByteGatherer gatherer{this->provider, {PieceTree(pieces)}, AddBuffer(2)};
    Bytes bytes = toBytes(added);
    // The bytes have to be in the add buffer before their line feeds can be indexed; what append
    // returns tells indexNewlines what to count.
    gatherer.addBuffer.indexNewlines(gatherer.addBuffer.append(bytes));
    math = std::make_shared<PieceLineMath>(index, std::move(gatherer));
  }
  // Declared before index because members are initialised in this order and the index scans this
  // provider.
  std::shared_ptr<ContentProvider> provider;
  std::shared_ptr<LineIndex> index;
  std::shared_ptr<PieceLineMath> math;
};

Piece original(int64_t start, int64_t length, int64_t newlines) {
  return {BufferSource::original, start, length, newlines};
}
Piece added(int64_t start, int64_t length, int64_t newlines) { return {BufferSource::add, start, length, newlines}; }

}  // namespace

TEST(LineMathBackingTest, PieceLineCounts) {
  // A last line without a line feed counts, the empty rest after a final one does not: "abc" plus
  // a line feed is 1 line, with a "d" behind it 2.
  const std::pair<std::string, int64_t> cases[] = {{"", 0}, {"abc", 1}, {"abc\n", 1}, {"abc\nd", 2}, {"\n\n", 2}};
  for (const auto& [text, lines] : cases) {
    int64_t newlines = std::count(text.begin(), text.end(), '\n');
    std::vector<Piece> pieces;
    if (!text.empty()) pieces.push_back(original(0, int64_t(text.size()), newlines));
    PieceFixture fixture(text, "", pieces);
    EXPECT_EQ(fixture.math->lineCount(), lines) << text;
  }
}

TEST(LineMathBackingTest, PassthroughHidesTheByteOrderMark) {
  auto markOnly = std::make_shared<InMemoryContentProvider>(toBytes("\xEF\xBB\xBF"));
  PassthroughLineMath empty(markOnly, finishedIndex(markOnly), 3);
  EXPECT_EQ(empty.displayLineCount(), 1);
  EXPECT_EQ(empty.lineCount(), 0);
  uint8_t buffer[4] = {};
  EXPECT_EQ(empty.read(0, buffer), 0);

  // The literal is broken after the mark because a hex escape takes in the hex digits that follow,
  // and a and b are such digits.
  auto provider =
      std::make_shared<InMemoryContentProvider>(toBytes("\xEF\xBB\xBF"
                                                        "ab\ncd"));
  PassthroughLineMath math(provider, finishedIndex(provider), 3);
  EXPECT_EQ(math.documentLength(), 5);
  // Offsets leave out the mark: the line feed is byte 5 of the storage but 2 of the document, so
  // the next line starts at 3.
  EXPECT_EQ(math.segmentStart(1), 3);
  EXPECT_EQ(math.segmentStart(2), std::nullopt);
  EXPECT_EQ(toString(math.documentBytes({0, 2})), "ab");
  EXPECT_EQ(toString(math.documentBytes({-4, 99})), "ab\ncd");
  EXPECT_EQ(math.newlinesBefore(3), 1);
  EXPECT_EQ(math.newlinesBefore(2), 0);
  EXPECT_EQ(math.lineByteRange(1), (ByteRange{3, 5}));
  EXPECT_EQ(math.read(1, buffer), 4);
  EXPECT_EQ(toString(Bytes(buffer, buffer + 4)), "b\ncd");
}

// Original a b, added line feed x, original c d line feed: "ab\nxcd\n".
TEST(LineMathBackingTest, PieceLinesAcrossPieces) {
  PieceFixture fixture("abcd\n", "\nx", {original(0, 2, 0), added(0, 2, 1), original(2, 3, 1)});
  const PieceLineMath& math = *fixture.math;
  EXPECT_EQ(toString(math.documentBytes({0, 7})), "ab\nxcd\n");
  EXPECT_EQ(math.segmentStart(0), 0);
  EXPECT_EQ(math.segmentStart(1), 3);
  // The final line feed opens an empty segment at the end of the document, 7, which lineCount
  // below leaves out.
  EXPECT_EQ(math.segmentStart(2), 7);
  EXPECT_EQ(math.segmentStart(3), std::nullopt);
  EXPECT_EQ(math.segmentStart(-1), std::nullopt);
  // Line ranges stop before the line feed, here the first byte of the added piece.
  EXPECT_EQ(math.lineByteRange(0), (ByteRange{0, 2}));
  EXPECT_EQ(math.lineByteRange(1), (ByteRange{3, 6}));
  EXPECT_EQ(math.lineByteRange(2), (ByteRange{7, 7}));
  EXPECT_EQ(math.lineCount(), 2);
  const std::pair<int64_t, int64_t> linesBefore[] = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {70, 2}};
  for (auto [offset, line] : linesBefore) EXPECT_EQ(math.newlinesBefore(offset), line) << offset;
  EXPECT_EQ(math.saveSpans(),
            (std::vector<SaveSpan>{SaveSpan::original({0, 2}), SaveSpan::added({0, 2}), SaveSpan::original({2, 5})}));
}

TEST(LineMathBackingTest, GatheringStopsAtAFailedPiece) {
  auto failing = std::make_shared<ScriptedProvider>(toBytes("MIDDLE"), [](UByteRange in, Bytes honest) {
    // The index reads everything; a gather reads only the piece.
    return in.lower == 1 ? Bytes{} : honest;
  });
  PieceFixture fixture("", "headtail", {added(0, 4, 0), original(1, 3, 0), added(4, 4, 0)}, failing);
  // Going on to "tail" after the failure would put its bytes at offsets 4 to 7, where they do not
  // belong, so the result ends at the gap.
  EXPECT_EQ(toString(fixture.math->documentBytes({0, 11})), "head");
  uint8_t buffer[11] = {};
  EXPECT_EQ(fixture.math->read(0, buffer), 4);

  PieceFixture healthy("MIDDLE", "headtail", {added(0, 4, 0), original(1, 3, 0), added(4, 4, 0)});
  EXPECT_EQ(toString(healthy.math->documentBytes({0, 11})), "headIDDtail");
  // Cuts into both outer pieces: the d at 3, the whole middle piece at 4 to 6, then t and a.
  EXPECT_EQ(toString(healthy.math->documentBytes({3, 9})), "dIDDta");
}

TEST(LineMathBackingTest, CountsLineFeedsInsideAPiece) {
  PieceFixture fixture("x\ny\n", "a\nb\n", {added(0, 4, 2), original(0, 4, 2)});
  // Ranges are half-open: 1 to 3 holds a line feed and the b, 2 to 3 just the b.
  EXPECT_EQ(fixture.math->newlines(added(0, 4, 2), {1, 3}), 1);
  EXPECT_EQ(fixture.math->newlines(added(0, 4, 2), {2, 3}), 0);
  EXPECT_EQ(fixture.math->newlines(original(0, 4, 2), {1, 4}), 2);
  EXPECT_EQ(fixture.math->newlines(original(0, 4, 2), {2, 2}), 0);
}

TEST(LineMathBackingTest, ReplacesPieces) {
  std::vector<Piece> five;
  for (int64_t i = 0; i < 5; ++i) five.push_back(original(i, 1, 0));
  PieceFixture fixture("abcde", "XYZ", five);
  const Piece fresh[] = {added(0, 1, 0), added(1, 1, 0), added(2, 1, 0)};
  // The range counts pieces, not bytes: one piece goes and three come, so 5 become 7.
  fixture.math->replacePieces({2, 3}, fresh);
  auto pieces = fixture.math->tree().pieces();
  ASSERT_EQ(pieces.size(), 7u);
  EXPECT_EQ(pieces[2], fresh[0]);
  EXPECT_EQ(pieces[3], fresh[1]);
  EXPECT_EQ(pieces[4], fresh[2]);
  EXPECT_EQ(toString(fixture.math->documentBytes({0, 7})), "abXYZde");

  // An empty replacement just deletes: pieces 1 to 5 go and the outer two become neighbours.
  fixture.math->replacePieces({1, 6}, std::span<const Piece>());
  EXPECT_EQ(toString(fixture.math->documentBytes({0, 7})), "ae");
  EXPECT_FALSE(fixture.math->tree().check());
}
