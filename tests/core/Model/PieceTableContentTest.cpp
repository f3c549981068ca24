// Content taken from the document model by provenance and put back.
#include <gtest/gtest.h>

#include <thread>

#include "Model/PieceTableBuffer.h"
#include "Storage/InMemoryContentProvider.h"
#include "platform/Dispatch.h"
#include "support/EditingFixtures.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::contentOf;
using quarn::test::openFragmented;
using quarn::test::openIndexed;
using quarn::test::toBytes;
using quarn::test::toString;

// After the insertion the document holds 23 bytes, with piece boundaries at 8 and 12. The ranges
// take the whole document, a stretch across the first boundary, the added piece exactly, a single
// byte inside a piece, and the tail.
TEST(PieceTableContentTest, ContentOfARangeHoldsItsPiecesWithoutReadingThem) {
  auto probe = std::make_shared<quarn::test::ReadProbe>();
  auto buffer = quarn::test::openProbed(toBytes("one\ntwo\nthree\nfour\n"), probe);
  buffer->insert("NEW\n", 8);  // pieces: original, added, original
  probe->bytesRead = 0;
  for (ByteRange range : {ByteRange{0, 23}, ByteRange{5, 10}, ByteRange{8, 12}, ByteRange{2, 3}, ByteRange{20, 23}}) {
    ByteContent content = buffer->content(range);
    EXPECT_TRUE(content.isByReference());
    EXPECT_EQ(content.count(), range.count());
    int64_t newlines = 0;
    // A piece cut at a range end must carry the newline count of the part kept: 5..10 is "wo\nNE"
    // with one newline, though the original piece it starts in holds two.
    for (const Piece& piece : content.pieces()) newlines += piece.newlineCount;
    const Bytes expected = buffer->bytes(range);
    EXPECT_EQ(newlines, std::count(expected.begin(), expected.end(), uint8_t('\n'))) << range.lower;
    probe->bytesRead = 0;
    EXPECT_EQ(content.bytes(), expected) << range.lower << ".." << range.upper;
  }
  // Ranges are clipped to the document, not refused: 30..40 lies past byte 23 and yields nothing,
  // while -4..2 yields the two bytes at 0..2.
  EXPECT_EQ(buffer->content({30, 40}).count(), 0);
  EXPECT_EQ(buffer->content({5, 5}).count(), 0);
  EXPECT_EQ(buffer->content({-4, 2}).count(), 2);
}

TEST(PieceTableContentTest, ContentPutBackAnywhereKeepsBytesAndLines) {
  const std::string text = "alpha\nbeta\ngamma\ndelta\n";
  for (bool fragmented : {false, true}) {
    // Offset 6 falls inside the range taken, so the insertion splits the very bytes it repeats; 23
    // is the end of the document.
    for (int64_t at : {int64_t(0), int64_t(3), int64_t(6), int64_t(23)}) {
      auto buffer = fragmented ? openFragmented(text) : openIndexed(text);
      ByteContent content = buffer->content({4, 13});  // "a\nbeta\nga"
      ASSERT_TRUE(buffer->insertContent(content, at));
      std::string expected = text;
      expected.insert(size_t(at), text.substr(4, 9));
      EXPECT_EQ(contentOf(*buffer), expected) << fragmented << " at " << at;
      const int64_t newlines = std::count(expected.begin(), expected.end(), '\n');
      // At 23 the result ends in "ga" without a newline, giving six newlines and seven lines. At
      // the other offsets the final newline closes the sixth line.
      EXPECT_EQ(buffer->lineCount(), newlines + (expected.back() == '\n' ? 0 : 1));
      EXPECT_EQ(buffer->check(), std::nullopt);
    }
  }
}

TEST(PieceTableContentTest, ContentSurvivesDeletionAndLaterTyping) {
  auto buffer = openIndexed("0123456789");
  buffer->insert("abc", 5);
  // The range spans original and typed bytes, so neither the deletion nor later typing may disturb
  // what these pieces refer to.
  ByteContent taken = buffer->content({3, 9});  // "34abc5"
  buffer->deleteRange({0, buffer->byteCount()});
  buffer->insert("typing goes on", 0);
  EXPECT_EQ(toString(taken.bytes()), "34abc5");
  ASSERT_TRUE(buffer->insertContent(taken, 6));
  EXPECT_EQ(contentOf(*buffer), "typing34abc5 goes on");

  auto empty = openIndexed("");
  ByteContent nothing = empty->content({0, 0});
  // Inserting empty content counts as success, even into an empty document.
  EXPECT_TRUE(empty->insertContent(nothing, 0));
  EXPECT_TRUE(empty->insertContent(toBytes("xy"), 0));
  EXPECT_EQ(contentOf(*empty), "xy");
}

TEST(PieceTableContentTest, HiddenByteOrderMarkIsNotPartOfContent) {
  auto buffer = openIndexed(
      "\xEF\xBB\xBF"
      "abc");
  // Offsets start after the three mark bytes. Counted from the start of the file, 0..2 would
  // return part of the mark instead of "ab".
  ByteContent content = buffer->content({0, 2});
  EXPECT_EQ(toString(content.bytes()), "ab");
  ASSERT_TRUE(buffer->insertContent(content, 3));
  EXPECT_EQ(contentOf(*buffer), "abcab");
}

TEST(PieceTableContentTest, OnlyTheBaselineItCameFromTakesContentBack) {
  auto buffer = openIndexed("hello");
  ByteContent pieces = buffer->content({0, 5});
  ByteContent copied = toBytes("copy");
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  // A snapshot shares the baseline of its buffer, so content taken from it is accepted.
  EXPECT_TRUE(buffer->canInsert(snapshot->content({0, 2})));

  buffer->explicitLock = true;
  EXPECT_FALSE(buffer->insertContent(pieces, 0));
  EXPECT_EQ(contentOf(*buffer), "hello");
  buffer->explicitLock = false;

  // Both baselines are five bytes long, so the old offsets would still fit; the refusal has to
  // depend on which baseline the pieces came from, not on their range.
  buffer->rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("saved")));
  ASSERT_TRUE(quarn::test::waitForIndex(*buffer));
  EXPECT_FALSE(buffer->canInsert(pieces));
  EXPECT_FALSE(buffer->insertContent(pieces, 0));
  EXPECT_EQ(contentOf(*buffer), "saved");
  EXPECT_TRUE(buffer->canInsert(copied));
  EXPECT_TRUE(buffer->insertContent(copied, 5));
  EXPECT_EQ(contentOf(*buffer), "savedcopy");
}

TEST(PieceTableContentTest, ContentOfAReplacedBaselineDoesNotKeepItsFileOpen) {
  auto provider = std::make_shared<InMemoryContentProvider>(toBytes("original bytes"));
  std::weak_ptr<ContentProvider> weak = provider;
  // Moving the pointer leaves the test with just the weak reference, so it cannot keep the
  // provider alive itself.
  auto buffer = openIndexed(std::move(provider));
  ByteContent held = buffer->content({0, 8});
  EXPECT_EQ(toString(held.bytes()), "original");

  buffer->rebaseline(std::make_shared<InMemoryContentProvider>(toBytes("saved")));
  ASSERT_TRUE(quarn::test::waitForIndex(*buffer));
  // The old index's task may still be returning on the pool when the new index reports.
  for (int i = 0; i < 10'000 && !weak.expired(); ++i) {
    // The wait ends once the provider is gone, or after 10,000 sleeps of a millisecond, so a
    // leaked reference fails the expectation below instead of hanging.
    MainQueue::drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(held.count(), 8);
  EXPECT_TRUE(held.bytes().empty());  // reads of a released provider come up short
}
