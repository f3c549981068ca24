/*
 * Checks the readers that serve document bytes from memory or through a window of another reader,
 * the decoding of a bounded run of text, the wording of a read error and the in-memory writer. The
 * readers' contents are mostly counting bytes, so a value in a buffer tells which offset it came
 * from. Marker values put in a buffer beforehand show which bytes a read left alone.
 */
#include "Model/DocumentByteReader.h"

#include <gtest/gtest.h>

#include <numeric>

#include "Model/ByteWriter.h"
#include "Model/DocumentReadError.h"
#include "support/TestFiles.h"

using namespace quarn;
using quarn::test::toBytes;

namespace {
Bytes iota(size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), uint8_t(0));
  return b;
}
}  // namespace

TEST(ArrayByteReaderTest, ShortReadsLeaveTheRestOfTheBufferAlone) {
  ArrayByteReader reader(iota(10));
  Bytes buffer{0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(reader.read(8, buffer), 2);
  EXPECT_EQ(buffer, (Bytes{8, 9, 0xAA, 0xAA}));
  // At the end, past it and before the start, a read answers 0 instead of throwing.
  EXPECT_EQ(reader.read(10, buffer), 0);
  EXPECT_EQ(reader.read(12, buffer), 0);
  EXPECT_EQ(reader.read(-1, buffer), 0);
  Bytes empty;
  EXPECT_EQ(reader.read(0, empty), 0);
}

TEST(RangeByteReaderTest, PresentsAWindowOfTheBase) {
  auto base = std::make_shared<ArrayByteReader>(iota(100));
  RangeByteReader window(base, {10, 20});
  EXPECT_EQ(window.byteCount(), 10);
  Bytes buffer(16, 0xEE);
  // Window offset 5 is base offset 15. The window ends at 20, so five bytes come back although the
  // buffer has room for 16.
  EXPECT_EQ(window.read(5, buffer), 5);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{15, 16, 17, 18, 19}));
  EXPECT_EQ(buffer[5], 0xEE);
  EXPECT_EQ(window.read(10, buffer), 0);
  EXPECT_EQ(window.progressiveByteSource(), nullptr);
}

TEST(RangeByteReaderTest, ReportsOnlyWhatTheBaseDelivers) {
  // The window claims more bytes than the base holds.
  auto base = std::make_shared<ArrayByteReader>(iota(12));
  RangeByteReader window(base, {10, 20});
  Bytes buffer(8);
  EXPECT_EQ(window.read(0, buffer), 2);
}

TEST(BoundedTextTest, TextStopsOneByteBeforeTheLimit) {
  ArrayByteReader reader(toBytes("hello world"));
  EXPECT_FALSE(boundedText(reader, {0, 5}, 5).has_value());
  EXPECT_EQ(boundedText(reader, {0, 5}, 6), "hello");
  // An empty range has no text, however high the limit.
  EXPECT_FALSE(boundedText(reader, {3, 3}, 100).has_value());
  ArrayByteReader invalid(Bytes{'a', 0xFF, 'b'});
  // 0xFF cannot occur in UTF-8, so it decodes to U+FFFD, the bytes EF BF BD. The literal is split
  // because b would otherwise be read as another hex digit.
  EXPECT_EQ(boundedText(invalid, {0, 3}, 10),
            "a\xEF\xBF\xBD"
            "b");
  // A range past the end decodes what could be read.
  EXPECT_EQ(boundedText(reader, {6, 40}, 100), "world");
}

TEST(DocumentReadErrorTest, DescriptionNamesTheByte) {
  DocumentReadError error(7, "Invalid sequential read");
  EXPECT_STREQ(error.what(), "Invalid sequential read (byte 7).");
  EXPECT_EQ(error.byteOffset, 7);
  EXPECT_EQ(error.message, "Invalid sequential read");
}

TEST(ByteWriterTest, InMemoryWriterCollectsEveryForm) {
  InMemoryByteWriter writer;
  writer.write(toBytes("ab"));
  writer.write(uint8_t('c'));
  writer.write(std::string_view("d\xC3\xA9"));
  writer.finish();
  EXPECT_NO_THROW(writer.checkForError());
  EXPECT_EQ(writer.bytes, toBytes("abcd\xC3\xA9"));
  EXPECT_EQ(writer.firstError(), nullptr);
}
