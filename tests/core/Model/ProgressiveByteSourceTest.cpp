/*
 * Checks the two adapters that let a caller speak in document offsets to a source that loads its
 * content bit by bit. One shifts ranges by the length of a leading mark; the other maps them
 * through the pieces of an edited document. Both turn a question into content ranges, turn pending
 * answers back, and pass the ready callback on to the source they wrap.
 */
#include "Model/ProgressiveByteSource.h"

#include <gtest/gtest.h>

#include "support/ControlledProgressiveSource.h"

using namespace quarn;

namespace {

// Gives the same prepared answer whatever range is asked for and keeps the ranges it receives, so
// a test sees the offsets after translation.
class RecordingSource final : public ProgressiveByteSource {
 public:
  std::vector<ByteRange> pendingRanges(ByteRange in) override {
    asked.push_back(in);
    return answer;
  }
  void warm(ByteRange range) override { warmed.push_back(range); }
  std::function<void()> onReady() const override { return ready; }
  void setOnReady(std::function<void()> callback) override { ready = std::move(callback); }

  std::vector<ByteRange> answer, asked, warmed;
  std::function<void()> ready;
};

}  // namespace

TEST(ProgressiveByteSourceTest, ShiftedSourceSpeaksDocumentOffsets) {
  auto base = std::make_shared<RecordingSource>();
  base->answer = {{3, 10}};
  auto shifted = inDocumentCoordinates(base, 3);
  ASSERT_NE(shifted, base);
  // Document 0..<10 is asked of the base as 3..<13, and its answer 3..<10 comes back as 0..<7: 3
  // is added on the way in and taken off on the way out.
  EXPECT_EQ(shifted->pendingRanges({0, 10}), (std::vector<ByteRange>{{0, 7}}));
  EXPECT_EQ(base->asked, (std::vector<ByteRange>{{3, 13}}));
  shifted->warm({5, 8});
  EXPECT_EQ(base->warmed, (std::vector<ByteRange>{{8, 11}}));
  int calls = 0;
  shifted->setOnReady([&] { calls++; });
  ASSERT_TRUE(base->ready);
  base->ready();
  EXPECT_EQ(calls, 1);
}

TEST(ProgressiveByteSourceTest, NoMarkMeansTheSourceItself) {
  auto base = std::make_shared<RecordingSource>();
  // The very same pointer is expected: a shift of zero adds no wrapper.
  EXPECT_EQ(inDocumentCoordinates(base, 0), base);
}

// An edited document's pending bytes are its original pieces' pending bytes, moved to where the
// pieces now sit; typed bytes are never pending, and what is warmed is the content's ranges
// behind the range asked about, neighbours in the content asked for as one.
TEST(ProgressiveByteSourceTest, PiecesSpeakDocumentOffsets) {
  const Piece head{BufferSource::original, 3, 10, 0};  // document 0..<10 at first
  const Piece typed{BufferSource::add, 0, 4, 0};
  const Piece tail{BufferSource::original, 20, 10, 0};
  const Piece rest{BufferSource::original, 13, 7, 0};  // what follows head in the content
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    ByteRange asked;
    std::vector<ByteRange> pending;
    std::vector<ByteRange> warmed;
  };
  // Content 8..<25 is pending in each case. In the first, head puts content 3..<13 at document 0,
  // so its pending 8..<13 shows at 5..<10; tail puts content 20..<30 at document 14, so 20..<25
  // shows at 14..<19. Warmed ranges follow the order of the pieces, not of the content, and a
  // range past the ends is cut to the document.
  const std::vector<Case> cases = {
      {"typed bytes between", {head, typed, tail}, {0, 24}, {{5, 10}, {14, 19}}, {{3, 13}, {20, 30}}},
      {"neighbours in the content", {head, rest}, {0, 17}, {{5, 17}}, {{3, 20}}},
      {"moved ahead", {tail, head}, {0, 20}, {{0, 5}, {15, 20}}, {{20, 30}, {3, 13}}},
      {"part of a piece", {head, typed, tail}, {7, 16}, {{7, 10}, {14, 16}}, {{10, 13}, {20, 22}}},
      {"only typed", {head, typed, tail}, {10, 14}, {}, {}},
      {"past both ends", {head, typed}, {-5, 99}, {{5, 10}}, {{3, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source for each case, so that the warmed ranges of one do not carry over into the
    // next.
    auto content = std::make_shared<test::ControlledProgressiveSource>();
    content->pending = {{8, 25}};
    PieceProgressiveByteSource document(content, PieceTree(c.pieces));
    EXPECT_EQ(document.pendingRanges(c.asked), c.pending);
    document.warm(c.asked);
    EXPECT_EQ(content->warmed, c.warmed);
  }

  auto content = std::make_shared<test::ControlledProgressiveSource>();
  PieceProgressiveByteSource document(content, PieceTree({head}));
  int calls = 0;
  document.setOnReady([&] { calls++; });
  ASSERT_TRUE(content->ready);
  content->ready();
  EXPECT_EQ(calls, 1);
}
