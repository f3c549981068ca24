/*
 * Checks the byte ranges CSVRecordIndex finds for the records of a document, against hand-written
 * rows and against referenceRecords, a simple walk over all bytes. The same documents are indexed
 * with many chunk sizes, with one thread and with helpers, as neither may change the result.
 * makeIndex sets an index up without starting it, so a test can tap or cancel it first; finish
 * runs the pass, waits for it and then delivers the queued reports. Other tests cover cancelling,
 * failed reads, the memory bound and RecordTap, which receives records while the pass runs.
 */
#include "Tabular/CSVRecordIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

#include "Tabular/CSVParser.h"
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

// The callbacks share the report and failure lists with this struct, so they stay valid when it is
// returned by value and copied.
struct IndexRun {
  std::shared_ptr<CSVRecordIndex> index;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<std::vector<Report>> reports = std::make_shared<std::vector<Report>>();
  std::shared_ptr<std::vector<std::string>> failures = std::make_shared<std::vector<std::string>>();
};

// Connects the callbacks but does not start the pass. Reports wait in the manual scheduler until a
// test runs it.
IndexRun makeIndex(std::shared_ptr<DocumentByteReader> reader, int64_t chunkSize, uint8_t delimiter = ',',
                   int threads = 1) {
  IndexRun run;
  run.index = std::make_shared<CSVRecordIndex>(std::move(reader), delimiter, chunkSize, run.scheduler, threads);
  run.index->setOnProgress([reports = run.reports](int64_t count, bool done) { reports->push_back({count, done}); });
  run.index->setOnFailure([failures = run.failures](const std::string& message) { failures->push_back(message); });
  return run;
}

// Runs the pass to its end on a queue of its own, then delivers the reports.
void finish(IndexRun& run) {
  static const auto queue = std::make_shared<SerialQueue>(queueLabel(".csv.index"));
  run.index->build(queue);
  // The queue is serial, so this empty block runs after the pass put there before it, and its
  // return means that the pass is over. The scheduler is run only then, which keeps the order of
  // reports the same from run to run.
  queue->sync([] {});
  run.scheduler->runAll();
}

IndexRun indexed(std::string_view document, int64_t chunkSize, uint8_t delimiter = ',', int threads = 1) {
  IndexRun run = makeIndex(std::make_shared<ArrayByteReader>(toBytes(document)), chunkSize, delimiter, threads);
  finish(run);
  return run;
}

std::vector<ByteRange> rowsOf(const RowSource& source) {
  std::vector<ByteRange> rows;
  for (int64_t row = 0; row < source.rowCount(); ++row) rows.push_back(source.byteRange(row));
  return rows;
}

// Records by a plain walk over the whole document.
std::vector<ByteRange> referenceRecords(std::string_view doc, char delimiter) {
  // There is a first record from the start, so even an empty document has one row, {0, 0}.
  std::vector<int64_t> starts{0};
  std::vector<int64_t> terminators;
  // A quote opens a quoted field only as the field's first byte; fieldStart remembers whether the
  // next byte is that.
  bool inQuotes = false, fieldStart = true;
  for (size_t i = 0; i < doc.size(); ++i) {
    const char b = doc[i];
    if (inQuotes) {
      if (b == '"') {
        // Two quotes inside quotes stand for one quote of data: the second is stepped over and the
        // field stays open.
        if (i + 1 < doc.size() && doc[i + 1] == '"') {
          ++i;
        } else {
          // fieldStart stays false here, so a later quote in the same field is data: in "c"d" the
          // third quote opens nothing.
          inQuotes = false;
        }
      }
    } else if (b == '"' && fieldStart) {
      inQuotes = true;
      fieldStart = false;
    } else if (b == delimiter) {
      fieldStart = true;
    } else if (b == '\n') {
      // A carriage return directly before the line feed is part of the terminator. Anywhere else
      // it is data of the record.
      terminators.push_back(i > 0 && doc[i - 1] == '\r' ? 2 : 1);
      // A line feed as the document's last byte ends a record without opening another: "a\n" has
      // one start and one terminator.
      if (i + 1 < doc.size()) starts.push_back(int64_t(i) + 1);
      fieldStart = true;
    } else {
      fieldStart = false;
    }
  }
  std::vector<ByteRange> rows;
  for (size_t r = 0; r < starts.size(); ++r) {
    // A record runs to the next start, less its terminator. In "a,b\r\nc,d" the starts are 0 and 5
    // and the terminator is 2 bytes, so the rows are {0, 3} and, with no terminator, {5, 8}.
    int64_t end = r + 1 < starts.size() ? starts[r + 1] : int64_t(doc.size());
    if (r < terminators.size()) end -= terminators[r];
    rows.push_back({starts[r], std::max(end, starts[r])});
  }
  return rows;
}

// The small sizes cut between any two bytes, such as a CR and its LF or two twin quotes. The
// largest takes each of the short documents whole.
const int64_t kChunkSizes[] = {1, 2, 3, 4, 5, 7, 1 << 20};
// One pass, and chunks scanned ahead on helpers as if each began outside quotes.
const int kThreads[] = {1, 4};

// A row goes from its first byte up to, but not including, its terminator; quotes are part of it.
struct EdgeCase {
  const char* name;
  std::string document;
  std::vector<ByteRange> rows;
};

// In the doubled quote case, "a""b",c takes bytes 0 to 7 and the line feed is at 8, which gives
// {0, 8} and {9, 10}. Every case runs with all chunk sizes and thread counts.
TEST(CSVRecordIndexTest, EdgeCasesGiveTheSameRecordsForEveryChunkSize) {
  const std::vector<EdgeCase> cases = {
      {"empty document", "", {{0, 0}}},
      {"final line feed opens no row", "a,b\nc,d\n", {{0, 3}, {4, 7}}},
      {"CR LF, no final line feed", "a,b\r\nc,d", {{0, 3}, {5, 8}}},
      {"lone CR is data", "a\rb\n", {{0, 3}}},
      {"line feed inside quotes", "\"x\ny\",z\nw\n", {{0, 7}, {8, 9}}},
      {"doubled quote inside quotes", "\"a\"\"b\",c\nd\n", {{0, 8}, {9, 10}}},
      {"quote inside an unquoted field", "a\"b,c\nd", {{0, 5}, {6, 7}}},
      {"empty record", "a\n\n", {{0, 1}, {2, 2}}},
      {"unclosed quote takes the rest", "\"a\nb", {{0, 4}}},
      {"CR LF split by a chunk", "a,b\r\nc", {{0, 3}, {5, 6}}},
      {"doubled then closing quote at a chunk's end", "\"ab\"\"\n\",x\ny", {{0, 9}, {10, 11}}},
      {"quoted second field", "a,\"b\nc\"\nd", {{0, 7}, {8, 9}}},
      {"CR LF inside quotes", "\"a\r\nb\"\r\nc", {{0, 6}, {8, 9}}},
      {"quote after a CR is data", "a\r\"b\nc\"\n", {{0, 4}, {5, 7}}},
  };
  for (const EdgeCase& edge : cases) {
    for (int64_t chunk : kChunkSizes) {
      for (int threads : kThreads) {
        SCOPED_TRACE(std::string(edge.name) + ", chunk " + std::to_string(chunk) + ", threads " +
                     std::to_string(threads));
        IndexRun run = indexed(edge.document, chunk, ',', threads);
        EXPECT_EQ(rowsOf(*run.index), edge.rows);
        // Holds the reference walk to the hand-written rows as well, since the random tests have
        // nothing else to go by.
        EXPECT_EQ(edge.rows, referenceRecords(edge.document, ','));
        ASSERT_FALSE(run.reports->empty());
        // The last report must have the final row count and the done flag, however many chunks
        // came before.
        EXPECT_EQ(run.reports->back(), Report(int64_t(edge.rows.size()), true));
        EXPECT_TRUE(run.index->isComplete());
      }
    }
  }
}

TEST(CSVRecordIndexTest, RandomDocumentsMatchAPlainOnePassReading) {
  std::mt19937 random(7);
  // The quote is in the list twice, which makes 2 of 9 characters a quote and quoted runs more
  // frequent. Comma and tab are both there, so whichever is not the round's delimiter turns up as
  // data.
  const char alphabet[] = {'a', 'b', ',', '\t', '"', '"', '\r', '\n', ' '};
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 159, so empty documents occur too.
    std::string document(random() % 160, ' ');
    for (char& c : document) c = alphabet[random() % sizeof(alphabet)];
    const char delimiter = round % 2 ? '\t' : ',';
    const auto expected = referenceRecords(document, delimiter);
    for (int64_t chunk : kChunkSizes) {
      for (int threads : kThreads) {
        SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(chunk) + ", threads " +
                     std::to_string(threads));
        IndexRun run = indexed(document, chunk, uint8_t(delimiter), threads);
        ASSERT_EQ(rowsOf(*run.index), expected);
      }
    }
  }
  // Long enough for whole 64-byte windows, with quoted runs across them.
  for (int round = 0; round < 40; ++round) {
    std::string document;
    while (document.size() < 5000) {
      switch (random() % 4) {
        case 0: document += "plain,field,42\n"; break;
        case 1: document += "\"quoted, with \"\" and\nline feed\",x\r\n"; break;
        case 2: document += std::string(random() % 90, 'z') + ",\"" + std::string(random() % 70, 'q') + "\"\n"; break;
        // Quotes that open nothing: one in the middle of a field, and one after a quoted part has
        // closed. The line feed must still end the record.
        default: document += "a\"b,\"c\"d\"\n"; break;
      }
    }
    const auto expected = referenceRecords(document, ',');
    // One below, at and above the 64-byte window, so that chunk and window edges both coincide and
    // drift apart.
    for (int64_t chunk : {int64_t(63), int64_t(64), int64_t(65), int64_t(1000), int64_t(1) << 20}) {
      for (int threads : kThreads) {
        SCOPED_TRACE("long round " + std::to_string(round) + ", chunk " + std::to_string(chunk) + ", threads " +
                     std::to_string(threads));
        IndexRun run = indexed(document, chunk, ',', threads);
        ASSERT_EQ(rowsOf(*run.index), expected);
      }
    }
  }
  // Chunks that begin inside quoted fields, short ones and ones longer than the chunk's start that
  // a helper keeps for finding where they close, with line feeds and twin quotes all along.
  for (int round = 0; round < 8; ++round) {
    std::string document;
    while (document.size() < 120'000) {
      switch (random() % 3) {
        case 0: document += "plain,\"short\nquoted\",1\n"; break;
        case 1: {
          // Between 1000 and 20,999 bytes, so a field may lie within one chunk of 4093 or cover
          // several.
          std::string field(1000 + random() % 20'000, 'q');
          // Places a special byte every 1 to 900 bytes: a quote where k divides by 3, a line feed
          // elsewhere.
          for (size_t k = random() % 500; k < field.size(); k += 1 + random() % 900) field[k] = k % 3 ? '\n' : '"';
          // Twin quotes inside: a lone one would close the field.
          std::string twinned;
          for (char c : field) twinned += c == '"' ? std::string("\"\"") : std::string(1, c);
          document += "long,\"" + twinned + "\",x\r\n";
          break;
        }
        default: document += std::string(random() % 200, 'z') + "\n"; break;
      }
    }
    const auto expected = referenceRecords(document, ',');
    for (int64_t chunk : {int64_t(4093), int64_t(9000), int64_t(30'011)}) {
      SCOPED_TRACE("quoted round " + std::to_string(round) + ", chunk " + std::to_string(chunk));
      // Four threads only, as these documents are made for chunks that helpers scan ahead with a
      // wrong guess about the quotes.
      IndexRun run = indexed(document, chunk, ',', 4);
      ASSERT_EQ(rowsOf(*run.index), expected);
    }
  }
}

// With chunks of 2, "a\n" gives the starts 0 and 2, so 2 rows, and "b\n" adds the start 4, so 3.
// The last line feed ends the document and opens nothing, so the third chunk reports 3 again, and
// completion is a report of its own. An empty document has no chunk and reports completion alone.
TEST(CSVRecordIndexTest, ReportsEveryChunkThenCompletion) {
  IndexRun empty = indexed("", 4);
  EXPECT_EQ(*empty.reports, (std::vector<Report>{{1, true}}));

  IndexRun run = indexed("a\nb\nc\n", 2);
  EXPECT_EQ(*run.reports, (std::vector<Report>{{2, false}, {3, false}, {3, false}, {3, true}}));
}

// Before the pass has begun there is already one row. A row number out of range, negative ones
// included, gives {0, 0} and no error.
TEST(CSVRecordIndexTest, RunningIndexGrowsAndRefusesSnapshots) {
  IndexRun run = makeIndex(std::make_shared<ArrayByteReader>(toBytes("a,b\nc,d\ne")), 4);
  EXPECT_EQ(run.index->rowCount(), 1);
  EXPECT_EQ(run.index->byteRange(0), (ByteRange{0, 9}));  // reaches to the end while scanning
  EXPECT_EQ(run.index->byteRange(1), (ByteRange{0, 0}));
  EXPECT_EQ(run.index->byteRange(-1), (ByteRange{0, 0}));
  try {
    run.index->snapshot(run.index->reader);
    FAIL() << "a running index gave a snapshot";
  } catch (const RowSnapshotError& error) {
    EXPECT_EQ(error.message, "Table is still indexing. Run the query again when indexing finishes.");
  }
  finish(run);
  // The finished index gives a snapshot even without a reader; its rows can still be asked for.
  auto snapshot = run.index->snapshot(nullptr);
  EXPECT_EQ(rowsOf(*snapshot), rowsOf(*run.index));
  EXPECT_EQ(rowsOf(*snapshot), (std::vector<ByteRange>{{0, 3}, {4, 7}, {8, 9}}));
  EXPECT_EQ(snapshot->byteRange(3), (ByteRange{0, 0}));
}

TEST(CSVRecordIndexTest, CancelledIndexKeepsItsRowsAndNeverCompletes) {
  // Declared before the reader because the reader's callback needs it, and filled in once the
  // index exists, before the pass starts.
  std::shared_ptr<CSVRecordIndex> index;
  // Cancelled while the second chunk is read: that chunk is still scanned and published.
  auto reader = std::make_shared<ScriptedReader>(toBytes("a\nb\nc\nd\n"), INT64_MAX, [&](int64_t from) {
    if (from == 2) index->cancel();
    return std::optional<int64_t>();
  });
  IndexRun run = makeIndex(reader, 2);
  index = run.index;
  finish(run);
  // The two chunks read gave the starts 0, 2 and 4. The row at 4 has no next start to end it, so
  // it reaches to the document's end at 8.
  EXPECT_EQ(rowsOf(*index), (std::vector<ByteRange>{{0, 1}, {2, 3}, {4, 8}}));
  EXPECT_FALSE(index->isComplete());
  EXPECT_TRUE(run.reports->empty());  // reports still queued at the cancel are dropped
  EXPECT_THROW(index->snapshot(nullptr), RowSnapshotError);
}

// A read of 0 bytes from byte 4 on stands for a file that can no longer be read. The two chunks
// before it are reported as usual; then comes one failure in place of the completion report, and a
// later snapshot is refused with the same message.
TEST(CSVRecordIndexTest, StalledIndexKeepsItsRowsAndSaysWhereReadingStopped) {
  auto reader = std::make_shared<ScriptedReader>(toBytes("a\nb\nc\nd\n"), INT64_MAX, [](int64_t from) {
    return from >= 4 ? std::optional<int64_t>(0) : std::nullopt;
  });
  IndexRun run = makeIndex(reader, 2);
  finish(run);
  const std::string message = "Could not read the document at byte 4. Reopen the file to retry.";
  EXPECT_EQ(rowsOf(*run.index), (std::vector<ByteRange>{{0, 1}, {2, 3}, {4, 8}}));
  EXPECT_FALSE(run.index->isComplete());
  EXPECT_EQ(run.index->failureMessage(), message);
  EXPECT_EQ(*run.failures, std::vector<std::string>{message});
  EXPECT_EQ(*run.reports, (std::vector<Report>{{2, false}, {3, false}}));
  try {
    run.index->snapshot(nullptr);
    FAIL() << "a stalled index gave a snapshot";
  } catch (const RowSnapshotError& error) {
    EXPECT_EQ(error.message, message);
  }
}

// Spans have no comparison of their own; vectors do, and the test framework can print them.
std::vector<uint64_t> wordsOf(std::span<const uint64_t> words) { return {words.begin(), words.end()}; }

// Keeps what a pass hands a tap, checking each stretch of bytes a helper scanned against the
// document, and the marks the pass made on its way against a pass of their own over the bytes.
class RecordingTap final : public RecordTap {
 public:
  // What scan finds travels in this object from the helper to take. scan adds nothing to the
  // shared rows itself, so helpers can scan at the same time without the lock.
  struct Ranges final : Scanned {
    std::vector<ByteRange> ranges;
  };
  explicit RecordingTap(std::string document) : document_(std::move(document)) {}

  std::unique_ptr<Scanned> scan(int64_t base, std::span<const uint8_t> bytes, std::span<const ByteRange> records,
                                const Marks& marks) override {
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
              std::string_view(document_).substr(size_t(base), bytes.size()));
    // A fresh pass over the same bytes gives the marks to compare with. Both must use the comma,
    // which is the delimiter of every index tapped here.
    CSVParser::FieldMarks own;
    own.mark(bytes, ',');
    EXPECT_EQ(marks.delimiter, ',');
    EXPECT_EQ(wordsOf(marks.delimiters), wordsOf(own.marks().delimiters)) << "at " << base;
    EXPECT_EQ(wordsOf(marks.quotesOrHigh), wordsOf(own.marks().quotesOrHigh)) << "at " << base;
    // And both are the bytes they stand for.
    for (size_t k = 0; k < bytes.size() && k / 64 < marks.quotesOrHigh.size(); ++k) {
      const uint8_t b = bytes[k];
      // Each word marks 64 bytes, lowest bit first: byte 70 of the stretch is bit 6 of word 1.
      const size_t w = k / 64, bit = k % 64;
      // The second set of marks covers quotes and also every byte from 0x80 up, such as those of
      // "é".
      if (((marks.delimiters[w] >> bit) & 1) != (b == ',') ||
          ((marks.quotesOrHigh[w] >> bit) & 1) != (b == '"' || b >= 0x80)) {
        ADD_FAILURE() << "byte " << base + int64_t(k) << " marked wrongly";
        break;
      }
    }
    auto made = std::make_unique<Ranges>();
    for (const ByteRange& record : records) {
      // A scanned record must lie wholly within the bytes given, as scan can see no others.
      EXPECT_TRUE(record.lower >= base && record.upper <= base + int64_t(bytes.size()));
      made->ranges.push_back(record);
    }
    return made;
  }
  // The unscanned records come before the scanned ones in the document, so they are added first.
  // Each call brings at least one of them, even when a scanned stretch comes along.
  void take(int64_t firstRow, std::vector<ByteRange> unscanned, std::unique_ptr<Scanned> scanned) override {
    std::lock_guard lock(mutex_);
    EXPECT_FALSE(unscanned.empty());
    // The first call sets where the tap begins. Each later one must go on at the next row: with
    // first 3 and 10 rows kept, the next firstRow is 13. A gap, a repeat or a wrong order shows
    // here.
    if (first < 0) first = firstRow;
    EXPECT_EQ(firstRow, first + int64_t(rows.size()));
    rows.insert(rows.end(), unscanned.begin(), unscanned.end());
    if (scanned) {
      // The cast holds because scan returns nothing but Ranges.
      const auto& more = static_cast<Ranges&>(*scanned).ranges;
      rows.insert(rows.end(), more.begin(), more.end());
      ++scannedStretches;
    }
    ++stretches;
  }
  void end(std::optional<std::string> failure) override {
    std::lock_guard lock(mutex_);
    // Counted rather than flagged, so that a second end would be noticed.
    ++ends;
    this->failure = std::move(failure);
  }
  bool isClosed() const override { return closed; }

  // Atomic because the pass may ask isClosed on another thread than the one that closes the tap.
  std::atomic<bool> closed{false};
  std::mutex mutex_;
  int64_t first = -1;
  std::vector<ByteRange> rows;
  int stretches = 0, scannedStretches = 0, ends = 0;
  std::optional<std::string> failure;

 private:
  const std::string document_;
};

// A tap sees every record from its first row on, exactly as the index holds it, however the
// chunks cut quoted line feeds, carriage returns and characters of several bytes, with the marks a
// separate pass makes; stretches that began inside quotes come unscanned.
TEST(CSVRecordIndexTest, ATapGetsEveryRecordFromItsFirstOnAsTheIndexHasIt) {
  std::mt19937 random(11);
  int scanned = 0, unscannedOnly = 0;
  for (int round = 0; round < 30; ++round) {
    std::string document;
    while (document.size() < 20'000) {
      switch (random() % 6) {
        case 0: document += "plain,field,42\n"; break;
        // Characters of two and three bytes, and single bytes that are no valid UTF-8. All have
        // the high bit set and so must be marked.
        case 5: document += "caf\xC3\xA9,\"\xE2\x82\xAC, \xFF\",\x80\r\n"; break;
        case 1: document += "\"quoted, with \"\" and\nline feed\",x\r\n"; break;
        case 2:
          // Up to 598 letters between the quotes: longer than the chunks of 64 and 333 bytes, so
          // that many chunks begin inside quotes.
          document += "\"" + std::string(random() % 300, 'q') + "\n\n" + std::string(random() % 300, 'r') + "\"\n";
          break;
        case 3: document += "\n"; break;
        default: document += std::string(random() % 90, 'z') + ",\"" + std::string(random() % 70, 'q') + "\"\n"; break;
      }
    }
    // Ending without a line feed, in a carriage return, or in one.
    if (round % 3 == 1) document += "last,\"open";
    if (round % 3 == 2) document += "last\r";
    for (int64_t chunk : {int64_t(64), int64_t(333), int64_t(4096)}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(chunk));
      IndexRun run = makeIndex(std::make_shared<ArrayByteReader>(toBytes(document)), chunk, ',', 4);
      auto tap = std::make_shared<RecordingTap>(document);
      ASSERT_TRUE(run.index->growingSnapshot()->tapRecords(tap));
      // The first tap is still open, so a second one is refused.
      EXPECT_FALSE(run.index->growingSnapshot()->tapRecords(std::make_shared<RecordingTap>(document)));
      finish(run);
      const auto expected = referenceRecords(document, ',');
      ASSERT_GE(tap->first, 0);
      // A tap may begin after row 0. From its first row to the last, it must have what the
      // reference has, with no row missing or repeated.
      EXPECT_EQ(tap->rows, std::vector<ByteRange>(expected.begin() + tap->first, expected.end()));
      EXPECT_EQ(rowsOf(*run.index), expected);
      EXPECT_EQ(tap->ends, 1);
      EXPECT_EQ(tap->failure, std::nullopt);
      scanned += tap->scannedStretches;
      // Counts the calls that came without a scanned part.
      unscannedOnly += tap->stretches - tap->scannedStretches;
      // A finished index hands nothing over.
      EXPECT_FALSE(run.index->growingSnapshot()->tapRecords(std::make_shared<RecordingTap>(document)));
    }
  }
  // Both ways were taken.
  EXPECT_GT(scanned, 500);
  // Keeps the test from passing on one way alone: if the documents no longer made chunks begin
  // inside quotes, this would fail.
  EXPECT_GT(unscannedOnly, 10);
}

// Chunks of the default size, which helpers read and scan in pieces: the records, and the marks a
// tap gets, are those of one reading of the whole, wherever quoted line feeds, carriage returns
// and characters of several bytes fall.
TEST(CSVRecordIndexTest, ChunksReadInPiecesGiveTheRecordsAndMarksOfOneReading) {
  std::mt19937 random(23);
  std::string document;
  // Three whole chunks and part of a fourth, so the pass has full chunks as well as a short last
  // one.
  while (document.size() < 3 * size_t(CSVRecordIndex::kDefaultChunkSize) + 12'345) {
    switch (random() % 4) {
      case 0: document += "plain,field,42\n"; break;
      case 1: document += "\"quoted, with \"\" and\nline feed\",x\r\n"; break;
      // The quoted field has a line feed near its start and up to 2999 letters after it, so a
      // piece may begin inside quotes, with the line feed that ends no record already behind it.
      case 2: document += "caf\xC3\xA9,\"\xE2\x82\xAC\n" + std::string(random() % 3000, 'q') + "\"\n"; break;
      default: document += std::string(random() % 120, 'z') + "\n"; break;
    }
  }
  IndexRun run = makeIndex(std::make_shared<ArrayByteReader>(toBytes(document)), CSVRecordIndex::kDefaultChunkSize,
                           ',', 4);
  auto tap = std::make_shared<RecordingTap>(document);
  ASSERT_TRUE(run.index->growingSnapshot()->tapRecords(tap));
  finish(run);
  const auto expected = referenceRecords(document, ',');
  EXPECT_EQ(rowsOf(*run.index), expected);
  ASSERT_GE(tap->first, 0);
  EXPECT_EQ(tap->rows, std::vector<ByteRange>(expected.begin() + tap->first, expected.end()));
  EXPECT_GT(tap->scannedStretches, 0);
}

// Only a pass with helpers, over more than one chunk, takes a tap, one open tap at a time; a closed
// one makes room. A tap hears how the pass ended.
TEST(CSVRecordIndexTest, TapsAreTakenOnlyByPassesWithHelpersAndHearHowTheyEnd) {
  std::string document;
  for (int i = 0; i < 2000; ++i) document += std::to_string(i) + ",x\n";
  auto reader = std::make_shared<ArrayByteReader>(toBytes(document));
  // Makes a new index for each question and does not start it, so a refusal comes from the chunk
  // size and thread count alone.
  auto refused = [&](int64_t chunk, int threads) {
    return !makeIndex(reader, chunk, ',', threads).index->growingSnapshot()->tapRecords(
        std::make_shared<RecordingTap>(document));
  };
  // One thread means no helpers. In the next line there are helpers, but the document is under
  // 13,000 bytes and fits in a single chunk.
  EXPECT_TRUE(refused(64, 1));
  EXPECT_TRUE(refused(1 << 20, 4));
  {
    IndexRun run = makeIndex(reader, 64, ',', 4);
    auto first = std::make_shared<RecordingTap>(document);
    ASSERT_TRUE(run.index->growingSnapshot()->tapRecords(first));
    first->closed = true;
    auto second = std::make_shared<RecordingTap>(document);
    ASSERT_TRUE(run.index->growingSnapshot()->tapRecords(second));
    finish(run);
    // The tap closed before the pass gets no records, and its place goes to the second.
    EXPECT_EQ(first->stretches, 0);
    // The rows before the tap's first and those it received add up to the whole document.
    EXPECT_EQ(second->first + int64_t(second->rows.size()), 2000);
  }
  {
    IndexRun run = makeIndex(reader, 64, ',', 4);
    auto tap = std::make_shared<RecordingTap>(document);
    ASSERT_TRUE(run.index->growingSnapshot()->tapRecords(tap));
    // The pass was not started, so the tap's end has to come from cancel itself. Afterwards the
    // index takes no new tap.
    run.index->cancel();
    EXPECT_EQ(tap->ends, 1);
    EXPECT_EQ(tap->failure, std::string(CSVRecordIndex::kStillIndexingMessage));
    EXPECT_FALSE(run.index->growingSnapshot()->tapRecords(std::make_shared<RecordingTap>(document)));
  }
  {
    auto stalling = std::make_shared<ScriptedReader>(toBytes(document), INT64_MAX, [](int64_t from) {
      // Reads from byte 5000 on give nothing, so the pass fails partway through with records
      // already handed over.
      return from >= 5000 ? std::optional<int64_t>(0) : std::nullopt;
    });
    IndexRun run = makeIndex(stalling, 64, ',', 4);
    auto tap = std::make_shared<RecordingTap>(document);
    ASSERT_TRUE(run.index->growingSnapshot()->tapRecords(tap));
    finish(run);
    EXPECT_EQ(tap->ends, 1);
    EXPECT_EQ(tap->failure, run.index->failureMessage());
    EXPECT_TRUE(tap->failure);
    // The tap also has the last row, which was still open when reading stopped, so it ends level
    // with the index.
    EXPECT_EQ(tap->first + int64_t(tap->rows.size()), run.index->growingSnapshot()->rowCount());
  }
}

TEST(CSVRecordIndexTest, StoresAboutTwoBytesPerRecord) {
  // A little less than three full blocks, so that whatever a block costs is shared by nearly as
  // many records as it can hold.
  const size_t records = 3 * test::LineIndexBound::blockLines() - 1000;
  std::string document;
  for (size_t i = 0; i < records; ++i) document += "r\n";
  IndexRun run = indexed(document, 1 << 20);
  ASSERT_EQ(run.index->rowCount(), int64_t(records));
  // Each record is "r" and a line feed, so record i is {2i, 2i + 1}. With n records the last is n
  // - 1, which gives {2n - 2, 2n - 1}.
  EXPECT_EQ(run.index->byteRange(int64_t(records) - 1), (ByteRange{int64_t(2 * records - 2), int64_t(2 * records - 1)}));
  EXPECT_LE(double(run.index->storageBytes()) / double(records), 2.3);
}

// Records whose starts would take line indexes past their memory bound stop the pass with a
// failure that says so; the rows before stay, whether helpers scan ahead or not.
TEST(CSVRecordIndexTest, RecordsPastTheMemoryBoundFailTheIndexAndKeepTheRowsBefore) {
  const int64_t blockLines = int64_t(test::LineIndexBound::blockLines());
  std::string document;
  for (int64_t i = 0; i < blockLines + 1000; ++i) document += "r\n";
  // Under this bound the first block of starts fits and the next does not, so the rows stop at
  // blockLines although the document has 1000 records more. It lives through both turns of the
  // loop.
  const test::LineIndexBound bound(1.5);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    IndexRun run = indexed(document, 64 << 10, ',', threads);
    EXPECT_FALSE(run.index->isComplete());
    ASSERT_TRUE(run.index->failureMessage());
    EXPECT_TRUE(run.index->failureMessage()->starts_with("Indexing stopped after record " +
                                                         std::to_string(blockLines - 1) + ": line indexes would take"))
        << *run.index->failureMessage();
    EXPECT_EQ(*run.failures, std::vector<std::string>{*run.index->failureMessage()});
    ASSERT_EQ(run.index->rowCount(), blockLines);
    // The last row has no next start to end it, so the one before it is checked: row blockLines -
    // 2 starts at twice its number, 2 * blockLines - 4, and is one byte long.
    EXPECT_EQ(run.index->byteRange(blockLines - 2), (ByteRange{2 * blockLines - 4, 2 * blockLines - 3}));
    EXPECT_THROW(run.index->snapshot(nullptr), RowSnapshotError);
  }
}

}  // namespace
