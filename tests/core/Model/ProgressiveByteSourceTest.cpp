#include "Model/ProgressiveByteSource.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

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
  EXPECT_EQ(inDocumentCoordinates(base, 0), base);
}
