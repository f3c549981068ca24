/*
 * Checks a filter that scans the rows of a base row source, keeps those whose bytes hold a query,
 * and reports its count as it goes. Small helpers cut a text into rows, run a scan to its end on a
 * serial queue, and turn the filter's rows back into base row numbers. Most tests put one input
 * through a block search with large and tiny blocks and through a row-by-row predicate, and expect
 * the same answer from each. The last test holds the base's index halfway, so there the filters
 * run on queues of their own and their reports are shared with the test thread under locks.
 */
#include "Lenses/FilteredRowSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "Lenses/BufferLineRowSource.h"
#include "Lenses/OffsetRowSource.h"
#include "Rendering/FrozenRowSource.h"
#include "Storage/LocalFileProvider.h"
#include "Tabular/CSVRecordIndex.h"
#include "platform/Dispatch.h"
#include "support/Gate.h"
#include "support/SearchSupport.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::toBytes;

namespace {

using Report = std::pair<int64_t, bool>;

// Rows of the document separated by line feeds, their ranges without the line feed.
std::shared_ptr<FrozenRowSource> lineRows(std::string_view document) {
  // A line feed closes a row and the next one starts just after it: "a\nb" gives {0, 1} and {2,
  // 3}, and two line feeds in a row give an empty row.
  std::vector<ByteRange> rows;
  int64_t start = 0;
  for (size_t i = 0; i < document.size(); ++i) {
    if (document[i] == '\n') {
      rows.push_back({start, int64_t(i)});
      start = int64_t(i) + 1;
    }
  }
  // Bytes after the last line feed make one more row; a document that ends in a line feed gets no
  // empty row at its end.
  if (start < int64_t(document.size())) rows.push_back({start, int64_t(document.size())});
  // The lambda holds its own copy of the ranges, because the row source is used after this
  // function has returned.
  return std::make_shared<FrozenRowSource>(int64_t(rows.size()), [rows](int64_t row) { return rows[size_t(row)]; });
}

std::string repeatedRows(int64_t count, std::string_view row) {
  std::string document;
  for (int64_t i = 0; i < count; ++i) (document += row) += '\n';
  return document;
}

// Runs the scan to its end (or its cancel) on a queue of its own.
std::vector<Report> scanned(FilteredRowSource& filter) {
  auto reports = std::make_shared<std::vector<Report>>();
  // A callback the test set beforehand stays in place, and then the vector returned here is empty;
  // such a test reads its own reports.
  if (!filter.onProgress()) {
    filter.setOnProgress([reports](int64_t count, bool done) { reports->push_back({count, done}); });
  }
  static const auto queue = std::make_shared<SerialQueue>(queueLabel(".filter"));
  filter.build(queue);
  // The empty task waits in line behind the scan on the serial queue, so when sync returns the
  // scan has ended and the reports can be read without a lock.
  queue->sync([] {});
  return *reports;
}

std::vector<int64_t> baseRowsOf(const FilteredRowSource& filter, const RowSource& base) {
  // Rows are recognised by their start offset, so the base rows must all start at different bytes.
  // A filter row that starts where no base row does makes at() throw, which fails the test.
  std::map<int64_t, int64_t> rowByStart;
  for (int64_t b = 0; b < base.rowCount(); ++b) rowByStart[base.byteRange(b).lower] = b;
  std::vector<int64_t> out;
  for (int64_t row = 0; row < filter.rowCount(); ++row) out.push_back(rowByStart.at(filter.byteRange(row).lower));
  return out;
}

// The filter over each way of reading: the literal search over whole blocks (large and tiny) and
// the row-by-row predicate.
std::vector<std::shared_ptr<FilteredRowSource>> filtersFor(std::string_view query, std::shared_ptr<RowSource> base,
                                                           std::shared_ptr<DocumentByteReader> reader) {
  Bytes needle = toBytes(query);
  BoyerMooreMatcher matcher(needle, true);
  // Block sizes 7 and 5 are smaller than many of the rows tested, so rows and matches run across
  // block borders; the first filter keeps the default size.
  return {
      FilteredRowSource::substring(query, base, reader),
      FilteredRowSource::substring(query, base, reader, 7),
      std::make_shared<FilteredRowSource>(
          base, reader, [matcher](std::span<const uint8_t> bytes) { return matcher.contains(bytes); }, 5),
  };
}

// Reports come after rows 0, 4096, 8192 and so on, counting from zero. With 4097 matching rows
// that is a count of 1 after row 0 and 4097 after row 4096, then the same count again marked as
// complete.
TEST(FilteredRowSourceTest, PublishesAtEvery4096RowsAndAtTheEnd) {
  const std::string document = repeatedRows(4097, "row");
  for (auto& filter : filtersFor("ro", lineRows(document), std::make_shared<ArrayByteReader>(toBytes(document)))) {
    EXPECT_EQ(scanned(*filter), (std::vector<Report>{{1, false}, {4097, false}, {4097, true}}));
    EXPECT_TRUE(filter->isComplete());
    EXPECT_EQ(filter->rowCount(), 4097);
    // Each row is "row" and a line feed, 4 bytes, so row 4096 starts at 16384 and ends at 16387. A
    // row number past the last match gives the empty range {0, 0}.
    EXPECT_EQ(filter->byteRange(4096), (ByteRange{4096 * 4, 4096 * 4 + 3}));
    EXPECT_EQ(filter->byteRange(4097), (ByteRange{0, 0}));
  }
  // Nothing matching still reports at the same rows.
  for (auto& filter : filtersFor("zz", lineRows(document), std::make_shared<ArrayByteReader>(toBytes(document)))) {
    EXPECT_EQ(scanned(*filter), (std::vector<Report>{{0, false}, {0, false}, {0, true}}));
  }
}

// There is no row 0 to report after, so the final report is the only one.
TEST(FilteredRowSourceTest, EmptyBaseCompletesAtOnce) {
  auto empty = std::make_shared<FrozenRowSource>(0, [](int64_t) { return ByteRange{}; });
  for (auto& filter : filtersFor("x", empty, std::make_shared<ArrayByteReader>(Bytes{}))) {
    EXPECT_EQ(scanned(*filter), (std::vector<Report>{{0, true}}));
    EXPECT_TRUE(filter->isComplete());
    EXPECT_EQ(filter->snapshot(nullptr)->rowCount(), 0);
  }
}

TEST(FilteredRowSourceTest, MatchesExactBytesWithinTheFirst262144BytesOfARow) {
  // NEAR takes bytes 262140 to 262143, the last ones within the cap, and is found. "aNEARa" also
  // needs byte 262144, the first one past the cap, and FAR starts at 262153, so neither is found.
  std::string longRow(300'000, 'a');
  longRow.replace(262'140, 4, "NEAR");  // ends exactly at the cap
  longRow.replace(262'153, 3, "FAR");
  const std::string document = "ERROR here\n" + longRow + "\nError there\nedge";
  auto base = lineRows(document);
  auto reader = std::make_shared<ArrayByteReader>(toBytes(document));
  struct Case {
    const char* query;
    std::vector<int64_t> rows;
  };
  // Matching respects case: "Error" finds row 2 and not row 0, while "e" finds row 0 through
  // "here". Row 3, "edge", has no line feed after it and must still be searched.
  const std::vector<Case> cases = {{"Error", {2}}, {"ERROR", {0}},     {"NEAR", {1}}, {"FAR", {}},
                                   {"aNEARa", {}}, {"here\nlong", {}}, {"edge", {3}}, {"e", {0, 2, 3}}};
  for (const Case& c : cases) {
    for (auto& filter : filtersFor(c.query, base, reader)) {
      SCOPED_TRACE(std::string(c.query) + ", block " + std::to_string(filter->blockSize));
      scanned(*filter);
      EXPECT_EQ(baseRowsOf(*filter, *base), c.rows);
    }
  }
}

TEST(FilteredRowSourceTest, FindsWhatARowByRowReadingFinds) {
  // The fixed seed gives the same texts on every run. Six different characters make matches and
  // near matches frequent, and line feeds often fall in the middle of a query.
  std::mt19937 random(11);
  const char alphabet[] = {'a', 'b', 'c', '\r', '\n', ','};
  // "b\na" can occur in the text only across a line feed, and the line rows leave line feeds out,
  // so for them a match that spans two rows must not count.
  const char* queries[] = {"a", "ab", "abc", "ba", "a\r", "c,a", "b\na", "aaaa"};
  for (int round = 0; round < 60; ++round) {
    std::string text(random() % 2000, 'a');
    for (char& c : text) c = alphabet[random() % sizeof(alphabet)];
    auto reader = std::make_shared<ArrayByteReader>(toBytes(text));
    // Rows with gaps between them (CSV records leave out CR LF; the header row is hidden).
    auto index = std::make_shared<CSVRecordIndex>(reader, ',', 64, std::make_shared<test::ManualScheduler>());
    auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
    index->build(queue);
    // The records must all be indexed before the expected rows are worked out from the base.
    queue->sync([] {});
    std::shared_ptr<RowSource> bases[] = {lineRows(text), std::make_shared<OffsetRowSource>(index)};
    for (const auto& base : bases) {
      for (const char* query : queries) {
        // The expected rows come from a plain find in each row's own bytes. The texts are shorter
        // than 2000 bytes, so the cap on long rows plays no part.
        std::vector<int64_t> expected;
        for (int64_t row = 0; row < base->rowCount(); ++row) {
          ByteRange range = base->byteRange(row);
          if (text.substr(size_t(range.lower), size_t(range.count())).find(query) != std::string::npos) {
            expected.push_back(row);
          }
        }
        // A block of 4 is no longer than the longest query, 9 and 64 cut the text at varied
        // places, and the last is larger than any text here.
        for (int64_t block : {int64_t(4), int64_t(9), int64_t(64), int64_t(1) << 20}) {
          SCOPED_TRACE("round " + std::to_string(round) + ", query " + query + ", block " + std::to_string(block));
          auto filter = FilteredRowSource::substring(query, base, reader, block);
          scanned(*filter);
          ASSERT_EQ(baseRowsOf(*filter, *base), expected);
        }
      }
    }
  }
}

TEST(FilteredRowSourceTest, CancelKeepsWhatWasFoundAndStopsReporting) {
  const std::string document = repeatedRows(20'000, "match");
  for (auto& filter : filtersFor("match", lineRows(document), std::make_shared<ArrayByteReader>(toBytes(document)))) {
    auto reports = std::make_shared<std::vector<Report>>();
    // A raw pointer, because the filter keeps this callback: a shared pointer in it would make the
    // filter own itself and never be freed.
    FilteredRowSource* raw = filter.get();
    filter->setOnProgress([reports, raw](int64_t count, bool done) {
      reports->push_back({count, done});
      // The callback cancels from inside the scan. Reports fall at 1, 4097, 8193 and 12289
      // matches, and 12289 is the first above 10,000, so it is the last report and no complete one
      // follows.
      if (count > 10'000) raw->cancel();
    });
    scanned(*filter);
    EXPECT_EQ(*reports, (std::vector<Report>{{1, false}, {4097, false}, {8193, false}, {12289, false}}));
    EXPECT_EQ(filter->rowCount(), 12289);
    EXPECT_FALSE(filter->isComplete());
    // Asking twice shows that a refused snapshot leaves the filter refusing in the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        filter->snapshot(nullptr);
        FAIL() << "a cancelled filter gave a snapshot";
      } catch (const RowSnapshotError& error) {
        EXPECT_EQ(error.message, "Table filter is still running. Run the query again when it finishes.");
      }
    }
  }
}

TEST(FilteredRowSourceTest, UnreadableRowsAreJudgedOnWhatCameBack) {
  const std::string document = "keep 1\nkeep 2\nkeep 3\nkeep 4\n";
  // Reads stop at byte 9 and nothing comes back from there to byte 16: row 1 is judged on "ke",
  // row 2 on nothing.
  auto reader = std::make_shared<test::ScriptedReader>(toBytes(document), INT64_MAX, [](int64_t from) {
    if (from < 9) return std::optional<int64_t>(9 - from);
    // Row 2 starts at byte 14, inside the gap, so it is not matched even though its bytes from 16
    // on can be read. Row 3 starts at 21 and must still be found, so the scan has to go on past a
    // read that gave nothing.
    return from < 16 ? std::optional<int64_t>(0) : std::nullopt;
  });
  for (auto& filter : filtersFor("keep", lineRows(document), reader)) {
    SCOPED_TRACE("block " + std::to_string(filter->blockSize));
    EXPECT_EQ(scanned(*filter).back(), Report(2, true));
    EXPECT_EQ(baseRowsOf(*filter, *lineRows(document)), (std::vector<int64_t>{0, 3}));
  }
}

TEST(FilteredRowSourceTest, SnapshotIsTheMatchedRowsOfTheBaseSnapshot) {
  auto buffer = test::openIndexed("alpha\nbeta\ngamma\ndelta\n");
  auto base = std::make_shared<BufferLineRowSource>(buffer);
  auto filter = FilteredRowSource::substring("ta", base, buffer);
  // The scan has not started yet, so there is no complete set of rows to take a snapshot of.
  EXPECT_THROW(filter->snapshot(buffer), RowSnapshotError);
  scanned(*filter);
  // The snapshot is asked for over a frozen copy of the buffer. "beta" lies at 6 to 10 and "delta"
  // at 17 to 22, and both hold "ta".
  auto snapshot = filter->snapshot(std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer}));
  ASSERT_EQ(snapshot->rowCount(), 2);
  EXPECT_EQ(snapshot->byteRange(0), (ByteRange{6, 10}));
  EXPECT_EQ(snapshot->byteRange(1), (ByteRange{17, 22}));
  EXPECT_EQ(snapshot->byteRange(2), (ByteRange{0, 0}));
  // The base's refusal passes through.
  EXPECT_THROW(filter->snapshot(std::make_shared<ArrayByteReader>(Bytes{})), RowSnapshotError);
}

// The base rows among the first `count` whose bytes hold the text.
std::vector<int64_t> rowsHolding(const RowSource& base, std::string_view document, std::string_view text,
                                 int64_t count) {
  // Stopping at `count` lets the result be compared with a filter that has judged only that many
  // rows so far.
  std::vector<int64_t> rows;
  for (int64_t row = 0; row < count; ++row) {
    const ByteRange range = base.byteRange(row);
    if (document.substr(size_t(range.lower), size_t(range.count())).find(text) != std::string_view::npos) {
      rows.push_back(row);
    }
  }
  return rows;
}

// A filter started while the base's index is held halfway judges the rows known, says it is not
// complete, and goes on from there when the index does: every row is judged once, and it completes
// with the base, having found the matches of the whole document.
TEST(FilteredRowSourceTest, FollowsABaseStillBeingIndexedAndCompletesWithIt) {
  // The header takes 5 bytes and each of the 3000 rows 11, 33,005 in all, so the index is held at
  // byte 16,502, about 1500 rows in. Every third row holds "hit", 1000 rows altogether.
  std::string document = "name\n";
  for (int row = 0; row < 3000; ++row) {
    document += (row % 3 == 0 ? "r" : "q") + std::to_string(10000 + row) + (row % 3 == 0 ? " hit\n" : " ---\n");
  }
  const int64_t heldAt = int64_t(document.size()) / 2;
  const std::thread::id testThread = std::this_thread::get_id();
  test::TempDir dir;
  test::writeFile(dir / "rows.csv", document);

  // `release` lets the held index go on, and `keep` owns what the index needs to keep running, the
  // live buffer or the queue, until the test is done with this base.
  struct Base {
    std::string name;
    std::shared_ptr<RowSource> rows;
    std::shared_ptr<DocumentByteReader> reader;
    std::function<void()> release;
    std::shared_ptr<void> keep;
  };
  auto logLines = [&]() -> Base {
    // The log lens's rows: lines of a buffer whose line index waits at the middle of the file.
    auto gate = std::make_shared<test::Gate>();
    auto provider = std::make_shared<test::ScriptedProvider>(
        test::toBytes(document), [gate, heldAt, testThread](UByteRange range, Bytes bytes) {
          // The test thread is let through, since it is the one that opens the gate and would
          // otherwise wait for itself.
          if (int64_t(range.lower) >= heldAt && std::this_thread::get_id() != testThread) gate->pass();
          return bytes;
        });
    auto live = std::make_shared<PieceTableBuffer>(provider, heldAt, std::make_shared<test::ManualScheduler>());
    // The copy below is taken only once the index has reached the gate, so it starts out with a
    // half-built index.
    gate->waitUntilEntered();
    auto frozen = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*live});
    return {"log lines", std::make_shared<BufferLineRowSource>(frozen), frozen, [gate] { gate->open(); }, live};
  };
  auto csvRecords = [&]() -> Base {
    // The table lens's rows: records of a file on disk, after the header, found by an index whose
    // reads wait at the middle of the file.
    auto file = test::openIndexed(std::make_shared<LocalFileProvider>(dir / "rows.csv"));
    // Only the index reads through the gate. The filters get `file` itself, so what holds them
    // back is the rows not yet known and not their own reads.
    auto gated = std::make_shared<test::GatedReader>(file, heldAt);
    auto index = std::make_shared<CSVRecordIndex>(gated, ',', 1024, std::make_shared<test::ManualScheduler>());
    auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
    index->build(queue);
    EXPECT_TRUE(gated->waitUntilReached());
    return {"csv records", std::make_shared<OffsetRowSource>(index), file, [gated] { gated->open(); }, queue};
  };

  // The two lambdas have different types, so both are wrapped in std::function to stand in one
  // list.
  for (const auto& make : {std::function<Base()>(logLines), std::function<Base()>(csvRecords)}) {
    Base base = make();
    SCOPED_TRACE(base.name);
    ASSERT_TRUE(test::eventually([&] { return base.rows->rowCount() >= 1000; }));
    // Guards the test itself: with a base already complete, the checks on a waiting filter would
    // prove nothing.
    ASSERT_FALSE(base.rows->isComplete());

    // Each filter has its own queue, so one that waits cannot delay another. The lock covers the
    // reports, which the queue writes while the test thread reads them.
    struct Run {
      std::shared_ptr<FilteredRowSource> filter;
      std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(queueLabel(".filter"));
      std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
      std::shared_ptr<std::vector<Report>> reports = std::make_shared<std::vector<Report>>();
    };
    // Each row's bytes are its own (the numbers differ).
    auto judged = std::make_shared<std::map<std::string, int>>();
    auto judgedLock = std::make_shared<std::mutex>();
    Bytes hit = test::toBytes("hit");
    BoyerMooreMatcher matcher(hit, true);
    // The literal search over large and tiny blocks, and the row-by-row predicate, which counts
    // how often each row is judged.
    std::vector<Run> runs(3);
    runs[0].filter = FilteredRowSource::substring("hit", base.rows, base.reader);
    runs[1].filter = FilteredRowSource::substring("hit", base.rows, base.reader, 7);
    // The map is keyed by the bytes judged, so a row judged twice shows a count of 2, and a row
    // judged before its end was known would add a key of its own.
    runs[2].filter = std::make_shared<FilteredRowSource>(base.rows, base.reader, [=](std::span<const uint8_t> bytes) {
      std::lock_guard lock(*judgedLock);
      ++(*judged)[std::string(bytes.begin(), bytes.end())];
      return matcher.contains(bytes);
    });
    for (Run& run : runs) {
      // The callback is set before the build starts, so no report is missed; it shares ownership
      // of the lock and the reports.
      run.filter->setOnProgress([lock = run.lock, reports = run.reports](int64_t count, bool complete) {
        std::lock_guard guard(*lock);
        reports->push_back({count, complete});
      });
      run.filter->build(run.queue);
    }
    for (Run& run : runs) {
      // The rows known are judged, but the last one, which may still grow; the filter waits for more.
      // The filter counts before it reports, so the wait is for the report of what it counted.
      ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(*run.lock);
        return run.filter->judgedRows() == base.rows->rowCount() - 1 && !run.reports->empty() &&
               run.reports->back().first == run.filter->rowCount();
      }));
      // The number stands still while the index is held, so the filter's rows can be compared with
      // a search of the same first rows.
      const int64_t known = run.filter->judgedRows();
      EXPECT_FALSE(run.filter->isComplete());
      EXPECT_EQ(run.filter->rowCount(), int64_t(rowsHolding(*base.rows, document, "hit", known).size()));
      EXPECT_THROW(run.filter->snapshot(base.reader), RowSnapshotError);
      std::lock_guard guard(*run.lock);
      EXPECT_FALSE(run.reports->back().second);
      EXPECT_EQ(run.reports->back().first, run.filter->rowCount()) << "what was found is published";
    }

    base.release();
    for (Run& run : runs) {
      // Waits for the report marked complete as well as for the state, because the checks below
      // read the last report.
      ASSERT_TRUE(test::eventually([&] {
        std::lock_guard guard(*run.lock);
        return run.filter->isComplete() && !run.reports->empty() && run.reports->back().second;
      }));
      EXPECT_TRUE(base.rows->isComplete());
      // Now the last row is judged too, as it can no longer grow.
      EXPECT_EQ(run.filter->judgedRows(), base.rows->rowCount());
      // The log lines include the header line and the table's records do not, so the row count
      // differs between the two bases.
      EXPECT_GE(base.rows->rowCount(), 3000);
      EXPECT_EQ(baseRowsOf(*run.filter, *base.rows), rowsHolding(*base.rows, document, "hit", base.rows->rowCount()));
      std::lock_guard guard(*run.lock);
      for (size_t i = 0; i < run.reports->size(); ++i) {
        EXPECT_EQ((*run.reports)[i].second, i + 1 == run.reports->size()) << "complete only at the end";
        if (i > 0) {
          EXPECT_LE((*run.reports)[i - 1].first, (*run.reports)[i].first);
        }
      }
      // Rows 0, 3, 6 and so on to 2997 make 1000 matches; the header "name" is not one.
      EXPECT_EQ(run.reports->back(), Report(1000, true));
    }
    std::lock_guard lock(*judgedLock);
    // As many different keys as base rows, each counted once, shows that the predicate neither
    // skipped a row nor went back to one when the index moved on.
    EXPECT_EQ(int64_t(judged->size()), base.rows->rowCount());
    EXPECT_TRUE(std::all_of(judged->begin(), judged->end(), [](const auto& entry) { return entry.second == 1; }))
        << "each row judged once";
  }
}

}  // namespace
