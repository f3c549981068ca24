/*
 * Checks a reader that wraps another one and accepts only reads that follow on from each other. A
 * bad request or a source that stops early makes `read` return 0 instead of throwing, which looks
 * the same as the normal end. Callers therefore finish with `verifyComplete`, which throws a
 * DocumentReadError carrying the offset of the failure.
 */
#include "Model/CheckedStreamingReader.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

namespace {

// Serves its bytes, but never more than `limit` of them in total.
class StoppingReader final : public DocumentByteReader {
 public:
  StoppingReader(Bytes bytes, int64_t limit) : bytes_(std::move(bytes)), limit_(limit) {}
  // Reports the full size even when `limit_` is lower; that gap between promised and delivered
  // bytes is what the short-source test relies on.
  int64_t byteCount() const override { return int64_t(bytes_.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    // Goes negative when `from` lies past the limit or the end, so it is checked before the copy.
    // With limit 6, a 4-byte read at 4 gives min(4, 2, 6) = 2.
    int64_t n = std::min<int64_t>({int64_t(into.size()), limit_ - from, int64_t(bytes_.size()) - from});
    if (n <= 0) return 0;
    std::copy_n(bytes_.begin() + from, n, into.begin());
    return n;
  }

 private:
  Bytes bytes_;
  int64_t limit_;
};

}  // namespace

TEST(CheckedStreamingReaderTest, SequentialReadsSucceedToTheEnd) {
  CheckedStreamingReader reader(std::make_shared<ArrayByteReader>(toBytes("0123456789")));
  Bytes buffer(4);
  std::string seen;
  for (;;) {
    int64_t n = reader.read(reader.nextOffset(), buffer);
    // The read at offset 10 that returns 0 is the regular end and must not be recorded as a
    // failure.
    if (n == 0) break;
    seen.append(buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(seen, "0123456789");
  EXPECT_NO_THROW(reader.verifyComplete());
}

TEST(CheckedStreamingReaderTest, OutOfOrderReadIsRecordedAndSticks) {
  CheckedStreamingReader reader(std::make_shared<ArrayByteReader>(toBytes("0123456789")));
  Bytes buffer(4);
  EXPECT_EQ(reader.read(0, buffer), 4);
  EXPECT_EQ(reader.read(7, buffer), 0);
  EXPECT_EQ(reader.read(4, buffer), 0);  // every later read returns 0
  try {
    reader.verifyComplete();
    FAIL() << "expected a failure";
  } catch (const DocumentReadError& error) {
    // The first failure is kept: 7 comes from the rejected read, although the read at 4 after it
    // would have been in order.
    EXPECT_EQ(error.byteOffset, 7);
    EXPECT_EQ(error.message, "Invalid sequential read");
  }
}

TEST(CheckedStreamingReaderTest, InvalidRequestsAreRecorded) {
  Bytes buffer(4), empty;
  {
    CheckedStreamingReader reader(std::make_shared<ArrayByteReader>(toBytes("abc")));
    EXPECT_EQ(reader.read(0, empty), 0);
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->message, "Invalid sequential read");
  }
  {
    CheckedStreamingReader reader(std::make_shared<ArrayByteReader>(toBytes("abc")));
    // Nothing has been read yet, so the only offset in order is 0.
    EXPECT_EQ(reader.read(9, buffer), 0);
    ASSERT_TRUE(reader.failure());
    EXPECT_EQ(reader.failure()->byteOffset, 9);
  }
}

TEST(CheckedStreamingReaderTest, ShortSourceFailsAtTheReadThatCameUpShort) {
  CheckedStreamingReader reader(std::make_shared<StoppingReader>(toBytes("0123456789"), 6));
  Bytes buffer(4);
  EXPECT_EQ(reader.read(0, buffer), 4);
  EXPECT_EQ(reader.read(4, buffer), 2);
  EXPECT_EQ(reader.read(6, buffer), 0);
  try {
    reader.verifyComplete();
    FAIL() << "expected a failure";
  } catch (const DocumentReadError& error) {
    // Byte 6 is the first one the source did not deliver; the short read itself began at 4.
    EXPECT_EQ(error.byteOffset, 6);
    EXPECT_STREQ(error.what(), "Could not read the complete document (byte 6).");
  }
}

TEST(CheckedStreamingReaderTest, UnfinishedStreamFailsVerification) {
  CheckedStreamingReader reader(std::make_shared<ArrayByteReader>(toBytes("0123456789")));
  Bytes buffer(4);
  reader.read(0, buffer);
  // No read failed here, but 4 of 10 bytes are not the complete document.
  EXPECT_THROW(reader.verifyComplete(), DocumentReadError);
}

TEST(CheckedStreamingReaderTest, EmptySourceIsComplete) {
  CheckedStreamingReader reader(std::make_shared<ArrayByteReader>(Bytes{}));
  Bytes buffer(4);
  EXPECT_EQ(reader.read(0, buffer), 0);
  EXPECT_NO_THROW(reader.verifyComplete());
}
