/*
 * Runs a line index over in-memory bytes in several encodings and checks the byte ranges of the
 * rows it finds. A test hooks a listener and a hand-driven scheduler to the index, runs the pass
 * on a serial queue, waits for that queue and only then lets the scheduler deliver the reports.
 * Expected rows are written by hand or come from a slow reference walk over generated text. Row
 * offsets count from the first byte of the content, byte-order mark included, and leave out the
 * line feed and a carriage return right before it. Some tests use a scripted reader to cut reads
 * short, stop them or look at the index in the middle of a pass.
 */
#include "Encoding/EncodingAwareLineIndex.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Dispatch.h"
#include "support/LineIndexBound.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::ManualScheduler;
using quarn::test::ScriptedReader;
using quarn::test::toBytes;

namespace {

using Report = std::pair<int64_t, bool>;

struct Scan {
  std::shared_ptr<EncodingAwareLineIndex> index;
  // Held by shared pointer so that the progress listener can keep the vector itself and stay valid
  // when the Scan is returned or moved.
  std::shared_ptr<std::vector<Report>> reports = std::make_shared<std::vector<Report>>();
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

// Sets the index up but starts no pass, so a test can still cancel it or point a reader's hook at
// it first.
Scan makeIndex(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding, int64_t bomLength,
               EncodingAwareLineIndex::Options options = {}) {
  Scan run;
  run.index = std::make_shared<EncodingAwareLineIndex>(std::move(reader), encoding, bomLength, run.scheduler, options);
  // Captures the pointer to the reports, not the local Scan, which is gone by the time reports
  // arrive.
  run.index->setOnProgress([reports = run.reports](int64_t count, bool done) { reports->push_back({count, done}); });
  return run;
}

// Runs the pass to its end on a queue of its own, then delivers the reports.
void finish(Scan& run) {
  auto queue = std::make_shared<SerialQueue>(queueLabel(".encline.test"));
  run.index->build(queue);
  // The queue is serial, so this empty block runs after the pass that build put there; returning
  // from it means the pass is over.
  queue->sync([] {});
  // Reports reach the listener only here, on the test's own thread, so the vector needs no lock.
  run.scheduler->runAll();
}

// For tests that need nothing between setup and pass; by the time it returns, rows and reports are
// final.
Scan scanned(std::shared_ptr<DocumentByteReader> reader, DetectedEncoding encoding, int64_t bomLength,
             EncodingAwareLineIndex::Options options = {}) {
  Scan run = makeIndex(std::move(reader), encoding, bomLength, options);
  finish(run);
  return run;
}

// Asks for the row count again at each step and reads only published rows, so a reader's hook can
// also call it during a pass.
std::vector<ByteRange> rowsOf(const EncodingAwareLineIndex& index) {
  std::vector<ByteRange> rows;
  for (int64_t row = 0; row < index.rowCount(); ++row) rows.push_back(index.byteRange(row));
  return rows;
}

// The rows by a plain walk over whole code units.
std::vector<ByteRange> referenceRows(const Bytes& bytes, DetectedEncoding encoding, int64_t bomLength) {
  const int64_t stride = encoding.codeUnitWidth();
  const auto lf = encoding.lineFeedUnit();
  // The carriage-return unit is the line-feed unit with its one 0A byte swapped: 00 0A in UTF-16
  // BE becomes 00 0D. The zero bytes stay, so width and byte order carry over.
  Bytes cr(lf.begin(), lf.end());
  std::replace(cr.begin(), cr.end(), uint8_t(0x0A), uint8_t(0x0D));
  const int64_t n = int64_t(bytes.size());
  // The first row starts right after the mark whatever follows, so even empty content has one row.
  std::vector<int64_t> starts{bomLength};
  // Steps by whole units counted from the mark, so a 0A that straddles two units is not taken for
  // a line feed. A cut unit at the end is not examined: with 11 bytes of UTF-32 the units at 0 and
  // 4 are compared, and 8 + 4 > 11 ends the loop.
  for (int64_t u = bomLength; u + stride <= n; u += stride) {
    if (std::equal(lf.begin(), lf.end(), bytes.begin() + u)) starts.push_back(u + stride);
  }
  std::vector<ByteRange> rows;
  for (size_t i = 0; i < starts.size(); ++i) {
    int64_t start = starts[i];
    // The last row has no line feed to end it and runs to the end of the bytes, with a cut unit or
    // a final carriage return still in it.
    int64_t end = n;
    if (i + 1 < starts.size()) {
      end = starts[i + 1] - stride;
      // The length check keeps the comparison inside this row. For UTF-16 LE 41 00 0D 00 0A 00 the
      // next start is 6, so end is 4; the unit at 2 is a carriage return and the row becomes {0,
      // 2}.
      if (end - start >= stride && std::equal(cr.begin(), cr.end(), bytes.begin() + end - stride)) end -= stride;
    }
    // Keeps the range from turning negative if the content is shorter than the stated mark.
    rows.push_back({start, std::max(start, end)});
  }
  return rows;
}

// Text-like content in the encoding with line feeds, carriage returns and units that hold the byte
// 0A without being line feeds.
Bytes generated(DetectedEncoding encoding, size_t units, uint32_t seed) {
  const size_t stride = size_t(encoding.codeUnitWidth());
  const bool big = encoding.bigEndian();
  Bytes out;
  out.reserve(units * stride);
  uint32_t state = seed;
  for (size_t i = 0; i < units; ++i) {
    // A linear congruential step that wraps at 32 bits: the same seed gives the same content in
    // each run, so a failure can be repeated.
    state = state * 1664525u + 1013904223u;
    // Takes the high bits because the low bits of such a generator repeat after short periods.
    uint32_t pick = (state >> 24) % 16;
    // Two U+0A00 in a row are the hard case: in UTF-16 LE they are 00 0A 00 0A, with a line feed's
    // bytes 0A 00 at an odd offset, where they must not count.
    uint32_t value = pick == 0   ? 0x0A
                     : pick == 1 ? 0x0D
                     : pick == 2 ? 0x0A0A
                     : pick == 3 ? 0x0D0A
                     : pick == 4 ? 0x0A00
                                 : 'a' + pick;
    // Puts the 0A in the third byte of a little-endian unit, a place the 16-bit values above
    // cannot reach.
    if (stride == 4 && pick == 5) value = 0x0A0000;
    // In one-byte encodings 0x0A0A and 0x0D0A shrink to 0A and become real line feeds, while
    // 0x0A00 becomes a zero byte.
    if (stride == 1) value &= 0xFF;
    for (size_t b = 0; b < stride; ++b) {
      // Big endian writes the highest byte first: 0x0D0A with stride 2 is shifted by 8, then by 0,
      // giving 0D 0A; little endian gives 0A 0D.
      size_t shift = big ? 8 * (stride - 1 - b) : 8 * b;
      out.push_back(uint8_t(value >> shift));
    }
  }
  return out;
}

const DetectedEncoding kAllEncodings[] = {DetectedEncoding::utf8(),       DetectedEncoding::utf16(false),
                                          DetectedEncoding::utf16(true),  DetectedEncoding::utf32(false),
                                          DetectedEncoding::utf32(true),  DetectedEncoding::latin1(),
                                          DetectedEncoding::windows1252()};

}  // namespace

TEST(EncodingAwareLineIndexTest, FindsRowsForEveryReadSize) {
  struct Case {
    const char* name;
    DetectedEncoding encoding;
    int64_t bomLength;
    Bytes bytes;
    std::vector<ByteRange> rows;
  };
  const auto le16 = DetectedEncoding::utf16(false), be16 = DetectedEncoding::utf16(true);
  const auto le32 = DetectedEncoding::utf32(false), be32 = DetectedEncoding::utf32(true);
  // Rows are worked out by hand. In 41 00 | 0A 00 | 0A 0D the unit at 2 is a line feed, so row 0
  // is {0, 2} and row 1 starts at 4; the 0A at 4 belongs to U+0D0A and opens no further row.
  const Case cases[] = {
      {"empty", le16, 0, {}, {{0, 0}}},
      {"only the mark", le16, 2, {0xFF, 0xFE}, {{2, 2}}},
      {"0A inside U+0D0A is no line feed", le16, 0, {0x41, 0x00, 0x0A, 0x00, 0x0A, 0x0D}, {{0, 2}, {4, 6}}},
      {"CR unit stripped in big endian", be16, 0, {0x00, 0x41, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x42}, {{0, 2}, {6, 8}}},
      {"UTF-16 LE after a mark", le16, 2, {0xFF, 0xFE, 'A', 0, 0x0A, 0, 'B', 0}, {{2, 4}, {6, 8}}},
      {"a line that is only a CR unit", le16, 0, {0x0D, 0x00, 0x0A, 0x00}, {{0, 0}, {4, 4}}},
      {"U+0A00 in little endian is no line feed", le16, 0, {0x00, 0x0A, 0x41, 0x00}, {{0, 4}}},
      {"trailing bytes of a cut UTF-32 unit stay in the last row",
       le32,
       0,
       {'A', 0, 0, 0, 0x0A, 0, 0, 0, 'B', 0, 0},
       {{0, 4}, {8, 11}}},
      {"UTF-32 BE with CR LF", be32, 0, {0, 0, 0, 'A', 0, 0, 0, 0x0D, 0, 0, 0, 0x0A}, {{0, 4}, {12, 12}}},
      {"UTF-8 with CR LF", DetectedEncoding::utf8(), 0, toBytes("a\r\nb\n"), {{0, 1}, {3, 4}, {5, 5}}},
      {"Windows-1252", DetectedEncoding::windows1252(), 0, {'a', 0xE9, 0x0A, 0x0D}, {{0, 2}, {3, 4}}},
  };
  // Reads of 1, 3 and 7 bytes end inside two- and four-byte units, while the largest takes each
  // case in a single read.
  for (int64_t readSize : {int64_t(1), int64_t(2), int64_t(3), int64_t(7), int64_t(1) << 20}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
      Scan run = scanned(std::make_shared<ArrayByteReader>(c.bytes), c.encoding, c.bomLength, {readSize, 33'000'000});
      EXPECT_EQ(rowsOf(*run.index), c.rows);
      // Also checks the reference walk against the hand-written rows, since the tests on generated
      // content rely on it alone.
      EXPECT_EQ(rowsOf(*run.index), referenceRows(c.bytes, c.encoding, c.bomLength));
      EXPECT_TRUE(run.index->isScanDone());
      ASSERT_FALSE(run.reports->empty());
      EXPECT_EQ(run.reports->back(), (Report{int64_t(c.rows.size()), true}));
    }
  }
}

TEST(EncodingAwareLineIndexTest, ShortReadsThatSplitCodeUnitsLoseNoLineStart) {
  for (DetectedEncoding encoding : kAllEncodings) {
    Bytes content = generated(encoding, 5000, 7);
    auto expected = referenceRows(content, encoding, 0);
    // All the caps are odd, so in two- and four-byte encodings the first read ends inside a unit,
    // and the bytes left over have to be joined with the next read.
    for (int64_t maxRead : {int64_t(1), int64_t(3), int64_t(5), int64_t(4093)}) {
      SCOPED_TRACE(std::string(encoding.displayName()) + ", reads of at most " + std::to_string(maxRead));
      Scan run = scanned(std::make_shared<ScriptedReader>(content, maxRead), encoding, 0, {8192, 33'000'000});
      EXPECT_EQ(rowsOf(*run.index), expected);
      EXPECT_TRUE(run.index->isScanDone());
    }
  }
}

TEST(EncodingAwareLineIndexTest, ManyThreadsFindTheRowsOfOne) {
  // Pieces of a read each are scanned on up to 64 threads and published in order: with reads of a
  // few units, pieces meet between a carriage-return unit and its line feed; short reads split
  // units inside a piece; a mark moves every piece's start.
  for (DetectedEncoding encoding : kAllEncodings) {
    // The mark is one unit long here and its bytes are ordinary generated ones, so a line feed
    // among them must not open a row.
    for (int64_t bomLength : {int64_t(0), encoding.codeUnitWidth()}) {
      Bytes content = generated(encoding, 3000, 17 + uint32_t(bomLength));
      const auto expected = referenceRows(content, encoding, bomLength);
      for (int64_t readSize : {int64_t(1), int64_t(6), int64_t(4096)}) {
        for (int64_t maxRead : {int64_t(3), INT64_MAX}) {
          for (int threads : {1, 2, 7, 64}) {
            SCOPED_TRACE(std::string(encoding.displayName()) + ", mark " + std::to_string(bomLength) + ", reads of " +
                         std::to_string(readSize) + " (at most " + std::to_string(maxRead) + "), " +
                         std::to_string(threads) + " threads");
            Scan run = scanned(std::make_shared<ScriptedReader>(content, maxRead), encoding, bomLength,
                               {readSize, 0, threads});
            EXPECT_EQ(rowsOf(*run.index), expected);
            EXPECT_TRUE(run.index->isScanDone());
            // Every publication came in order, the last one complete.
            EXPECT_TRUE(std::is_sorted(run.reports->begin(), run.reports->end()));
            EXPECT_EQ(run.reports->back(), (Report{int64_t(expected.size()), true}));
          }
        }
      }
    }
  }

  // A reader that stops early ends every thread count's pass at the same place.
  auto stopping = std::make_shared<ScriptedReader>(generated(DetectedEncoding::utf16(false), 2000, 5), INT64_MAX,
                                                   [](int64_t from) {
                                                     // An answer of 0 means no bytes from there on, while
                                                     // nullopt leaves the read to the reader. Pieces past
                                                     // the stop must add no rows, in whatever order the
                                                     // threads get to them.
                                                     return from >= 1234 ? std::optional<int64_t>(0) : std::nullopt;
                                                   });
  Scan one = scanned(stopping, DetectedEncoding::utf16(false), 0, {10, 0, 1});
  for (int threads : {2, 7, 64}) {
    Scan many = scanned(stopping, DetectedEncoding::utf16(false), 0, {10, 0, threads});
    EXPECT_FALSE(many.index->isScanDone());
    EXPECT_EQ(many.index->scanFrontier(), one.index->scanFrontier()) << threads;
    EXPECT_EQ(rowsOf(*many.index), rowsOf(*one.index)) << threads;
    EXPECT_EQ(many.reports->back(), one.reports->back()) << threads;
  }
}

TEST(EncodingAwareLineIndexTest, MegabyteChunksThatEndInsideACodeUnit) {
  // Reads of one byte less than 1 MiB put every chunk boundary inside a code unit.
  for (DetectedEncoding encoding : {DetectedEncoding::utf16(false), DetectedEncoding::utf32(true)}) {
    // Divides by the unit width so that both encodings get 3 MiB: 1,572,864 units of UTF-16 or
    // 786,432 of UTF-32.
    Bytes content = generated(encoding, (size_t(3) << 20) / size_t(encoding.codeUnitWidth()), 11);
    Scan run = scanned(std::make_shared<ScriptedReader>(content, (1 << 20) - 1), encoding, 0);
    EXPECT_EQ(rowsOf(*run.index), referenceRows(content, encoding, 0)) << encoding.displayName();
    EXPECT_EQ(run.index->scanFrontier(), int64_t(content.size()));
  }
}

TEST(EncodingAwareLineIndexTest, PublishesProgressThenDone) {
  Scan run = scanned(std::make_shared<ArrayByteReader>(toBytes("A\nB\nC\nD\n")), DetectedEncoding::utf8(), 0, {4, 0});
  // The first four bytes give the starts 0, 2 and 4, the next four add 6 and 8, and the end of the
  // pass repeats the count with the flag set.
  EXPECT_EQ(*run.reports, (std::vector<Report>{{3, false}, {5, false}, {5, true}}));
  // There is one pass per index.
  finish(run);
  // The second build adds no rows to the five and sends no fourth report.
  EXPECT_EQ(run.index->rowCount(), 5);
  EXPECT_EQ(run.reports->size(), 3u);

  // Without a listener nothing is posted.
  auto scheduler = std::make_shared<ManualScheduler>();
  // Built by hand because makeIndex would set a listener.
  auto quiet = std::make_shared<EncodingAwareLineIndex>(std::make_shared<ArrayByteReader>(toBytes("A\nB")),
                                                        DetectedEncoding::utf8(), 0, scheduler,
                                                        EncodingAwareLineIndex::Options{1, 0});
  auto queue = std::make_shared<SerialQueue>("test");
  quiet->build(queue);
  queue->sync([] {});
  // The scheduler was never run, so a posted report would still be waiting here.
  EXPECT_EQ(scheduler->pending(), 0u);
  EXPECT_EQ(quiet->rowCount(), 2);
}

TEST(EncodingAwareLineIndexTest, LastRowReachesTheScanFrontierWhileScanning) {
  // The reader has to exist before the index its hook looks at, so the hook goes through a pointer
  // that is filled in before the pass starts.
  Scan* current = nullptr;
  std::vector<ByteRange> seen;
  int64_t countSeen = -1;
  // The starting values are ones the checks below reject, so the test fails if the hook never
  // runs.
  bool completeSeen = true;
  int64_t fixedSeen = -1;
  auto reader = std::make_shared<ScriptedReader>(toBytes("abc\r\ndef\nghi"), INT64_MAX, [&](int64_t from) {
    // The second read starts at 6, when "abc\r\nd" has been scanned and published: row 0 is closed
    // as {0, 3}, and row 1 starts at 5 and reaches only to 6.
    if (from == 6) {
      countSeen = current->index->rowCount();
      seen = rowsOf(*current->index);
      completeSeen = current->index->isComplete();
      fixedSeen = current->index->fixedRowCount();
    }
    return std::nullopt;
  });
  Scan run = makeIndex(reader, DetectedEncoding::utf8(), 0, {6, 0});
  current = &run;
  finish(run);
  EXPECT_EQ(countSeen, 2);
  EXPECT_EQ(seen, (std::vector<ByteRange>{{0, 3}, {5, 6}}));
  // The last row is open and more may come until the pass ends.
  EXPECT_FALSE(completeSeen);
  // Row 0 has its line feed and can no longer change; row 1 still grows, to {5, 8} in the end.
  EXPECT_EQ(fixedSeen, 1);
  EXPECT_TRUE(run.index->isComplete());
  EXPECT_EQ(run.index->fixedRowCount(), 3);
  EXPECT_EQ(rowsOf(*run.index), (std::vector<ByteRange>{{0, 3}, {5, 8}, {9, 12}}));
}

TEST(EncodingAwareLineIndexTest, ReaderThatStopsEarlyEndsTheScanWithTheRowsFound) {
  auto reader = std::make_shared<ScriptedReader>(toBytes("ab\ncd\nef\ngh"), INT64_MAX, [](int64_t from) {
    // Reads of 3 bytes succeed at 0 and 3, then the one at 6 gets nothing. The line feed at 5 has
    // already opened row 2, which stays empty at the frontier.
    return from >= 6 ? std::optional<int64_t>(0) : std::nullopt;
  });
  Scan run = scanned(reader, DetectedEncoding::utf8(), 0, {3, 33'000'000});
  EXPECT_FALSE(run.index->isScanDone());
  // No more rows come: a place waited for is not waited for on and on.
  EXPECT_TRUE(run.index->isComplete());
  EXPECT_EQ(run.index->scanFrontier(), 6);
  EXPECT_EQ(rowsOf(*run.index), (std::vector<ByteRange>{{0, 2}, {3, 5}, {6, 6}}));
  EXPECT_EQ(run.reports->back(), (Report{3, false}));
}

// Lines whose starts would take line indexes past their memory bound end the pass with a failure
// that says so; the rows before stay, the last of them ending at its own line feed.
TEST(EncodingAwareLineIndexTest, LinesPastTheMemoryBoundEndThePassWithAFailure) {
  const int64_t blockLines = int64_t(test::LineIndexBound::blockLines());
  Bytes bytes;
  // Each line takes six bytes, and there are 1000 more lines than the index is expected to keep.
  for (int64_t i = 0; i < blockLines + 1000; ++i) bytes.insert(bytes.end(), {'a', 0, 'b', 0, '\n', 0});
  const test::LineIndexBound bound(1.5);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Scan run = scanned(std::make_shared<ArrayByteReader>(bytes), DetectedEncoding::utf16(false), 0,
                       {64 << 10, 0, threads});
    EXPECT_FALSE(run.index->isScanDone());
    // An assertion, because the next check looks inside the optional.
    ASSERT_TRUE(run.index->failureMessage());
    EXPECT_TRUE(run.index->failureMessage()->starts_with("Indexing stopped after line " + std::to_string(blockLines) +
                                                         ": line indexes would take"))
        << *run.index->failureMessage();
    ASSERT_EQ(run.index->rowCount(), blockLines);
    // Row i starts at 6 * i and leaves out the two-byte line feed, hence the end at 6 * blockLines
    // - 2.
    EXPECT_EQ(run.index->byteRange(blockLines - 1), (ByteRange{6 * (blockLines - 1), 6 * blockLines - 2}));
    EXPECT_FALSE(run.reports->back().second);
  }
}

TEST(EncodingAwareLineIndexTest, CancellingStopsTheScanAndDropsReports) {
  // Before the pass begins: a document with content gets no rows, an empty one its single row.
  for (const Bytes& content : {toBytes("a\nb\n"), Bytes{}}) {
    Scan run = makeIndex(std::make_shared<ArrayByteReader>(content), DetectedEncoding::utf16(false), 0);
    run.index->cancel();
    finish(run);
    EXPECT_EQ(run.index->rowCount(), content.empty() ? 1 : 0);
    EXPECT_TRUE(run.reports->empty());
  }

  // During the pass: what was published stays, the rest is never published.
  Scan* current = nullptr;
  auto reader = std::make_shared<ScriptedReader>(toBytes("a\nb\nc\nd\ne\nf\n"), INT64_MAX, [&](int64_t from) {
    // Cancels from inside the second read. The four bytes of that read are still published, which
    // gives starts up to 8 and a frontier of 8, but no read after it adds rows.
    if (from == 4) current->index->cancel();
    return std::nullopt;
  });
  Scan run = makeIndex(reader, DetectedEncoding::utf8(), 0, {4, 0});
  current = &run;
  finish(run);
  EXPECT_FALSE(run.index->isScanDone());
  EXPECT_EQ(run.index->rowCount(), 5);
  EXPECT_EQ(run.index->scanFrontier(), 8);
  // Reports are delivered only after the pass, so the cancel comes before any of them and drops
  // even those for rows already published.
  EXPECT_TRUE(run.reports->empty());
}

TEST(EncodingAwareLineIndexTest, RowsOutsideThePublishedOnesAreEmpty) {
  Scan run = scanned(std::make_shared<ArrayByteReader>(toBytes("a\nb")), DetectedEncoding::utf8(), 0);
  // Two rows exist, 0 and 1, so -1 and 2 are the nearest indexes outside them on either side.
  EXPECT_EQ(run.index->byteRange(-1), (ByteRange{0, 0}));
  EXPECT_EQ(run.index->byteRange(2), (ByteRange{0, 0}));
  EXPECT_THROW(run.index->snapshot(run.index->reader), RowSnapshotError);
}

namespace {
// Reports each range it is asked about as wholly pending and never announces that bytes are ready.
struct AllPending final : ProgressiveByteSource {
  std::vector<ByteRange> pendingRanges(ByteRange in) override { return {in}; }
  void warm(ByteRange) override {}
  std::function<void()> onReady() const override { return nullptr; }
  void setOnReady(std::function<void()>) override {}
};
}  // namespace

TEST(EncodingAwareLineIndexTest, CarriageReturnCheckSkipsPendingBytes) {
  auto reader = std::make_shared<ScriptedReader>(Bytes{'A', 0, 0x0D, 0, 0x0A, 0, 'B', 0});
  Scan run = scanned(reader, DetectedEncoding::utf16(false), 0);
  EXPECT_EQ(run.index->byteRange(0), (ByteRange{0, 2}));
  // Attached after the scan, so the pass itself read all bytes. The same index now answers
  // differently: byteRange looks for the carriage return when asked, and while those bytes are
  // pending the row ends at its line feed, at 4 instead of 2.
  reader->progressive = std::make_shared<AllPending>();
  EXPECT_EQ(run.index->byteRange(0), (ByteRange{0, 4}));
}
