/*
 * Checks that content described as a list of pieces over a source behaves like content holding its
 * own bytes. A small in-memory source with two fixed strings supplies the pieces, so each expected
 * string can be worked out by hand from start and length. The tests read across piece borders,
 * compare the two holdings by their bytes, and cut the source off midway to see what a failed read
 * leaves.
 */
#include "Model/ByteContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;
using quarn::test::toString;

namespace {

// Original bytes are "0123456789", added bytes "abcdefghij"; reads of original bytes from
// `failFrom` on come up short.
struct TwoSources final : PieceSource {
  int64_t failFrom = INT64_MAX;
  int64_t read(const Piece& piece, int64_t offset, std::span<uint8_t> into) const override {
    const std::string original = "0123456789";
    const std::string added = "abcdefghij";
    const std::string& from = piece.source == BufferSource::original ? original : added;
    // `offset` counts from the start of the piece, and the end is capped by both the piece and the
    // span. For {original, 2, 3} at offset 1 with 4 bytes of room, start is 3 and end is min(5, 7)
    // = 5, giving "34".
    int64_t start = piece.start + offset;
    int64_t end = std::min(piece.start + piece.length, start + int64_t(into.size()));
    if (piece.source == BufferSource::original) end = std::min(end, failFrom);
    if (end <= start) return 0;
    std::memcpy(into.data(), from.data() + start, size_t(end - start));
    return end - start;
  }
};

using Source = BufferSource;

}  // namespace

TEST(ByteContentTest, ReadsAcrossPiecesFromAnyOffset) {
  auto source = std::make_shared<TwoSources>();
  auto content = ByteContent::byReference(
      source, {{Source::original, 2, 3}, {Source::add, 0, 2}, {Source::original, 0, 0}, {Source::original, 8, 2}});
  EXPECT_TRUE(content.isByReference());
  EXPECT_EQ(content.count(), 7);
  EXPECT_EQ(content.pieces().size(), 3u);  // the empty piece is dropped
  EXPECT_EQ(toString(content.bytes()), "234ab89");
  for (int64_t from = 0; from < 7; ++from) {
    for (size_t size : {1u, 2u, 3u, 7u}) {
      Bytes out(size);
      // Shrinks the buffer to what was read, since reads near the end come up short: 3 bytes asked
      // for at 5 give just "89".
      out.resize(size_t(content.read(from, out)));
      EXPECT_EQ(toString(out), std::string("234ab89").substr(size_t(from), size)) << from << " " << size;
    }
  }
  Bytes none(4);
  EXPECT_EQ(content.read(7, none), 0);
  EXPECT_EQ(content.read(-1, none), 0);
}

TEST(ByteContentTest, EqualityComparesBytesWhateverTheHolding) {
  auto source = std::make_shared<TwoSources>();
  auto byReference = ByteContent::byReference(source, {{Source::original, 1, 2}, {Source::add, 3, 2}});
  EXPECT_EQ(byReference, ByteContent(toBytes("12de")));
  EXPECT_NE(byReference, ByteContent(toBytes("12dx")));
  EXPECT_NE(byReference, ByteContent(toBytes("12d")));
  EXPECT_EQ(ByteContent(), ByteContent(Bytes{}));
  EXPECT_EQ(ByteContent::byReference(source, {}), ByteContent());
  EXPECT_FALSE(ByteContent::byReference(source, {}).isByReference());
}

TEST(ByteContentTest, AFailedReadEndsTheContentShort) {
  auto source = std::make_shared<TwoSources>();
  source->failFrom = 5;
  auto content = ByteContent::byReference(source, {{Source::original, 3, 4}, {Source::add, 0, 2}});
  // The add piece could still be read, but its bytes would land at the wrong offset after the gap,
  // so the content stops at "34".
  EXPECT_EQ(toString(content.bytes()), "34");
  EXPECT_NE(content, ByteContent(toBytes("3456ab")));
}
