/*
 * Checks that a selected byte range of a document is copied to a file exactly, or not at all. The
 * exporter asks a reader for fixed-size pieces, goes on from where a short read stopped and
 * gathers the output before writing it. PacedReader supplies the bytes, limits how much a read
 * delivers and logs the requests, while a fault hook counts or fails the write calls. When the
 * range cannot be read in full, the target must stay absent or keep its old contents.
 */
#include "Persistence/SelectionExporter.h"

#include <gtest/gtest.h>

#include "Persistence/RegionOps.h"
#include "platform/SystemCalls.h"
#include "support/TestFiles.h"
#include "support/TestSavePlanSource.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// Repeats only after 76,800 bytes, so pieces of 65,536 taken from the wrong offset do not match by
// chance.
Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 7 + i / 300) & 0xFF);
  return bytes;
}

// A reader over bytes that records each read and may deliver less than asked for.
class PacedReader final : public DocumentByteReader {
 public:
  // perRead caps what one read delivers. failFrom is the lowest offset at which reads give
  // nothing; its default lies beyond the data, so by default it has no effect.
  PacedReader(Bytes bytes, int64_t perRead, int64_t failFrom = INT64_MAX)
      : bytes_(std::move(bytes)), perRead_(perRead), failFrom_(failFrom) {}
  int64_t byteCount() const override { return int64_t(bytes_.size()); }
  int64_t read(int64_t from, std::span<uint8_t> into) override {
    reads.push_back({from, int64_t(into.size())});
    // Returning 0 stands for both the end and a failure. Only the start of the read is compared
    // with failFrom, so a read that begins below it may deliver bytes beyond it.
    if (from < 0 || from >= byteCount() || from >= failFrom_) return 0;
    int64_t count = std::min({int64_t(into.size()), byteCount() - from, perRead_});
    std::copy_n(bytes_.begin() + from, count, into.begin());
    return count;
  }
  std::vector<std::pair<int64_t, int64_t>> reads;

 private:
  Bytes bytes_;
  int64_t perRead_;
  int64_t failFrom_;
};

}  // namespace

TEST(SelectionExporterTest, ExportsInFixedPiecesThroughOneBufferedWrite) {
  TempDir dir;
  const Bytes content = pattern(300'000);
  PacedReader reader(content, INT64_MAX);
  int writes = 0;
  {
    // The comparison adds 1 for a write call and 0 for others, and returning 0 lets the real call
    // proceed.
    sys::ScopedFaultHook hook([&](sys::Call call) {
      writes += call == sys::Call::write;
      return 0;
    });
    SelectionExporter::exportRange({50'000, 250'000}, reader, dir / "part.bin");
  }
  // The last request is for a full 65,536 bytes although only 3,392 of them belong to the range.
  // The reader can supply more than that, so the surplus has to be cut off before it reaches the
  // file.
  std::vector<std::pair<int64_t, int64_t>> expectedReads = {
      {50'000, 65'536}, {115'536, 65'536}, {181'072, 65'536}, {246'608, 65'536}};
  EXPECT_EQ(reader.reads, expectedReads);  // 3 x 65,536 + 3,392
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(toBytes(readFile(dir / "part.bin")), Bytes(content.begin() + 50'000, content.begin() + 250'000));

  SelectionExporter::exportRange({10, 10}, reader, dir / "empty.bin");
  EXPECT_EQ(readFile(dir / "empty.bin"), "");
}

TEST(SelectionExporterTest, ShortReadsAreReadAgainFromWhereTheyStopped) {
  TempDir dir;
  const Bytes content = pattern(10'000);
  // Pieces of up to 7 bytes are filled by one read, while the 65,536-byte piece gets 333 bytes at
  // a time and must carry on after each short answer.
  for (int64_t piece : {1, 2, 3, 7, 65'536}) {
    PacedReader reader(content, 333);
    InMemoryByteWriter writer;
    EXPECT_TRUE(RegionOps::carve(reader, {17, 9'999}, writer, piece)) << piece;
    EXPECT_EQ(writer.bytes, Bytes(content.begin() + 17, content.begin() + 9'999));
  }
  PacedReader reader(content, 333);
  SelectionExporter::exportRange({0, 10'000}, reader, dir / "all.bin");
  EXPECT_EQ(toBytes(readFile(dir / "all.bin")), content);
}

TEST(SelectionExporterTest, AnIncompleteSelectionLeavesTheTargetAsItWas) {
  TempDir dir;
  const Bytes content = pattern(1'000);
  struct Case {
    const char* name;
    ByteRange range;
    int64_t failFrom;
  };
  // The first range goes one byte beyond the 1,000 available. In the last case reads of 100 bytes
  // succeed up to offset 500, so half of the selection has arrived when it fails.
  const Case cases[] = {
      {"past the end", {900, 1'001}, INT64_MAX},
      {"negative start", {-1, 10}, INT64_MAX},
      {"unreadable bytes", {0, 1'000}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedReader reader(content, 100, c.failFrom);
    EXPECT_EQ(errorText([&] { SelectionExporter::exportRange(c.range, reader, dir / "new.bin"); }),
              "The selection could not be read completely.");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.bin"));
    writeFile(dir / "old.bin", "previous export");
    EXPECT_EQ(errorText([&] { SelectionExporter::exportRange(c.range, reader, dir / "old.bin"); }),
              "The selection could not be read completely.");
    EXPECT_EQ(readFile(dir / "old.bin"), "previous export");
    EXPECT_TRUE(stagingFolders(dir.path()).empty());
  }

  // A failed write is reported in preference to the incomplete read.
  PacedReader reader(content, 100, 500);
  // Sets up both faults at once: the reader gives out at 500, and writing the bytes gathered until
  // then meets a full disk. The old export must outlast this as well.
  sys::ScopedFaultHook hook([](sys::Call call) { return call == sys::Call::write ? ENOSPC : 0; });
  EXPECT_EQ(errorText([&] {
              SelectionExporter::exportRange({0, 1'000}, reader, dir / "old.bin");
            }),
            "write failed: No space left on device");
  EXPECT_EQ(readFile(dir / "old.bin"), "previous export");
}
