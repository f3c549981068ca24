#include "Decorations/DecorationWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

// The providers of one composite request share one read of the window and one copy of its bytes;
// outside a request every read is fresh, so an edit between requests is seen.
TEST(DecorationWindowTest, OneRequestReadsAndHoldsTheWindowOnce) {
  const std::string text(300'000, 'x');
  struct CountingReader final : DocumentByteReader {
    explicit CountingReader(const std::string& text) : inner(Bytes(text.begin(), text.end())) {}
    int64_t byteCount() const override { return inner.byteCount(); }
    int64_t read(int64_t from, std::span<uint8_t> into) override {
      ++reads;
      return inner.read(from, into);
    }
    ArrayByteReader inner;
    int reads = 0;
  } reader(text);
  {
    const DecorationWindow::SharedReads request;
    const DecorationWindow first = DecorationWindow::read(reader, {10, 290'000});
    const DecorationWindow second = DecorationWindow::read(reader, {10, 290'000});
    const DecorationWindow third = DecorationWindow::read(reader, {10, 290'000});
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(first.bytes().size(), size_t(DecorationWindow::kMaxBytes));
    EXPECT_EQ(&first.bytes(), &second.bytes());
    EXPECT_EQ(&first.bytes(), &third.bytes());
  }
  const DecorationWindow alone = DecorationWindow::read(reader, {10, 290'000});
  const DecorationWindow again = DecorationWindow::read(reader, {10, 290'000});
  EXPECT_EQ(reader.reads, 3);
  EXPECT_NE(&alone.bytes(), &again.bytes());
  EXPECT_TRUE(DecorationWindow::read(reader, {5, 5}).bytes().empty());
}

}  // namespace
}  // namespace quarn
