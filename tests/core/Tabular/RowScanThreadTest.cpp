// The record index and the row filter publish rows from their own queues while the main thread
// reads them, takes snapshots and starts new filters; a query's pass parses batches of records on
// workers while the index is still finding them. Built into the ordinary suite and, with
// ThreadSanitizer, into a target of its own, where any data race between a scan's publications
// and the readers fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Lenses/RowFilterCoordinator.h"
#include "Model/CallbackScheduler.h"
#include "Tabular/CSVRecordIndex.h"
#include "Tabular/TableRowScan.h"
#include "platform/Dispatch.h"
#include "support/TappedRows.h"
#include "support/TestFiles.h"

using namespace quarn;
using namespace std::chrono_literals;

namespace {

// About 2 MB of records, some quoted across lines, record i holding "key<i % 97>".
std::string generatedCSV(int records) {
  std::string csv = "id,key,note\n";
  for (int i = 0; i < records; ++i) {
    csv +=
        std::to_string(i) + ",key" + std::to_string(i % 97) + (i % 5 ? ",plain\n" : ",\"two\nlines, \"\"q\"\"\"\r\n");
  }
  return csv;
}

TEST(RowScanThreadTest, IndexIsReadWhileItGrowsAndItsSnapshotOnAnotherThread) {
  const int records = 60'000;
  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(generatedCSV(records)));
  auto index = std::make_shared<CSVRecordIndex>(reader, ',', 4096);
  std::atomic<int64_t> reported{0};
  index->setOnProgress([&](int64_t count, bool) { reported = count; });
  index->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));

  int64_t seen = 0;
  while (!index->isComplete()) {
    const int64_t count = index->rowCount();
    ASSERT_GE(count, seen);
    seen = count;
    const ByteRange last = index->byteRange(count - 1);
    ASSERT_LE(last.upper, reader->byteCount());
    if (count > 1) {
      ASSERT_LT(index->byteRange(count - 2).upper, last.lower);
    }
    try {
      index->snapshot(nullptr);
    } catch (const RowSnapshotError&) {
    }
    MainQueue::drain();
  }
  ASSERT_TRUE(MainQueue::runUntil([&] { return reported == records + 1; }, 60s));

  auto snapshot = index->snapshot(nullptr);
  int64_t rowsWithLineFeeds = 0;
  std::thread other([&] {
    for (int64_t row = 0; row < snapshot->rowCount(); ++row) {
      Bytes bytes(size_t(snapshot->byteRange(row).count()));
      reader->read(snapshot->byteRange(row).lower, bytes);
      if (std::find(bytes.begin(), bytes.end(), '\n') != bytes.end()) ++rowsWithLineFeeds;
    }
  });
  other.join();
  EXPECT_EQ(snapshot->rowCount(), records + 1);
  EXPECT_EQ(rowsWithLineFeeds, records / 5);
}

TEST(RowScanThreadTest, FiltersAreReadAndReplacedWhileTheyScan) {
  const int records = 60'000;
  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(generatedCSV(records)));
  auto index = std::make_shared<CSVRecordIndex>(reader, ',', 1 << 20, std::make_shared<MainQueueScheduler>());
  auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
  index->build(queue);
  queue->sync([] {});
  auto rows = index->snapshot(reader);

  RowFilterCoordinator coordinator;
  std::shared_ptr<RowSource> shown;
  std::optional<std::pair<int64_t, bool>> last;
  for (const char* query : {"key1", "key2", "key", "key42,"}) {
    last.reset();
    coordinator.apply(
        query, rows, reader, [&](std::shared_ptr<RowSource> source) { shown = source; }, nullptr,
        [&](int64_t count, bool done) {
          last = {count, done};
        });
    // Read the running filter a little before the next query replaces it.
    for (int i = 0; i < 200; ++i) {
      const int64_t count = shown->rowCount();
      if (count > 0) {
        ASSERT_FALSE(shown->byteRange(count - 1).isEmpty());
      }
      MainQueue::drain();
    }
  }
  ASSERT_TRUE(MainQueue::runUntil([&] { return last && last->second; }, 60s));
  // "key42," is in the records whose number ends in 42 modulo 97.
  int expected = 0;
  for (int i = 0; i < records; ++i) expected += i % 97 == 42;
  EXPECT_EQ(last->first, expected);
  EXPECT_EQ(shown->rowCount(), expected);
  EXPECT_EQ(shown->snapshot(reader)->rowCount(), expected);
}

// The pass's own workers parse the records the index publishes, or the index's helpers parse them
// where they find them (an index on four threads).
TEST(RowScanThreadTest, APassParsesBatchesOnWorkersWhileTheIndexGrows) {
  const int records = 60'000;
  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(generatedCSV(records)));
  for (auto [workers, indexThreads] : {std::pair{0, 1}, std::pair{4, 1}, std::pair{0, 4}, std::pair{4, 4}}) {
    SCOPED_TRACE("workers " + std::to_string(workers) + ", index threads " + std::to_string(indexThreads));
    auto index =
        std::make_shared<CSVRecordIndex>(reader, ',', 4096, std::make_shared<MainQueueScheduler>(), indexThreads);
    auto growing = index->growingSnapshot();
    index->build(std::make_shared<SerialQueue>(queueLabel(".csv.index")));
    RowScanRequest request;
    request.columns = {0, 2};
    std::atomic<int64_t> tested{0};
    // Runs on the workers: keeps the records whose note spans two lines.
    request.keep = [&](std::span<const std::string_view> cells) {
      ++tested;
      return cells.size() == 2 && cells[1].find('\n') != std::string_view::npos;
    };
    TableRowScan scan({growing, reader, TableRecordFormat::delimited(','), {"id", "key", "note"}, 1 << 20},
                      std::move(request), workers);
    std::vector<int64_t> kept;
    for (RowScan::Row row; scan.next(row);) {
      ASSERT_FALSE(row.error) << *row.error;
      ASSERT_EQ(row.cells.size(), 2u);
      ASSERT_EQ(row.cells[0], std::to_string(row.index - 1));
      kept.push_back(row.index);
    }
    std::vector<int64_t> expected;
    for (int i = 0; i < records; i += 5) expected.push_back(i + 1);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(scan.rowsKnown(), records + 1);
    if (indexThreads == 1) {
      EXPECT_EQ(tested.load(), records + 1);
    } else {
      // Helpers also test the records of chunks they took to begin outside quotes, which the index
      // then scans again from the quote they began in.
      EXPECT_GE(tested.load(), records + 1);
      EXPECT_LT(tested.load(), 2 * (records + 1));
    }
  }
}

// A reader far slower than the index does not hold it up: the index goes on to its end while the
// reader takes the rows handed over so far, then the rest from the published rows, every one once
// and in order.
TEST(RowScanThreadTest, AReaderSlowerThanTheIndexReadsTheRestFromThePublishedRows) {
  const int records = 60'000;
  auto reader = std::make_shared<ArrayByteReader>(test::toBytes(generatedCSV(records)));
  auto index = std::make_shared<CSVRecordIndex>(reader, ',', 4096, std::make_shared<MainQueueScheduler>(), 4);
  auto rows = std::make_shared<test::TappedRows>(index->growingSnapshot());
  auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
  index->build(queue);
  RowScanRequest request;
  request.columns = {0, 1};
  // Room for a few stretches only.
  TableRowScan scan({rows, reader, TableRecordFormat::delimited(','), {"id", "key", "note"}, 1 << 20, 32'768},
                    std::move(request), 2);
  // Row 0 is the header.
  int64_t expected = 0;
  for (RowScan::Row row; scan.next(row); ++expected) {
    ASSERT_FALSE(row.error) << *row.error;
    ASSERT_EQ(row.index, expected);
    if (row.index == 0) continue;
    ASSERT_EQ(row.cells[0], std::to_string(row.index - 1));
    ASSERT_EQ(row.cells[1], "key" + std::to_string((row.index - 1) % 97));
    if (row.index % 2000 == 0) std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(expected, records + 1);
  EXPECT_EQ(scan.rowsKnown(), records + 1);
  EXPECT_TRUE(index->isComplete());
  EXPECT_TRUE(rows->watch->closedAtEnd);
}

}  // namespace
