/*
 * Runs SQL over tables held in memory, read from files or scripted to fail, and checks the cells,
 * names, caps and messages that come out. Many tests go through query(), which attaches the source
 * to a fresh engine and runs one statement, or through failure(), which turns a thrown QueryError
 * into its text. Tests about state kept between runs, budgets or cancelling hold their own
 * QueryEngine and QueryControl, attach first and run after. A control carries its spent budget and
 * its stop reason with it, so what a run did can be read from it afterwards.
 */
#include "Query/QueryEngine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "Lenses/OffsetRowSource.h"
#include "Model/PieceTableBuffer.h"
#include "Rendering/FrozenRowSource.h"
#include "Storage/LocalFileProvider.h"
#include "support/TableSupport.h"
#include "support/TestBuffers.h"
#include "support/TestFiles.h"
#include "support/TestProviders.h"

using namespace quarn;
using quarn::test::CellsSource;
using quarn::test::csvTable;
using quarn::test::toBytes;
using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;

namespace {

// Caps that small results stay well under. kBytes is 16 MiB.
constexpr int64_t kRows = 1'000'000;
constexpr int64_t kBytes = 16'777'216;

// A control whose budget and deadline cannot run out during a test.
QueryControl unlimited() { return QueryControl(INT64_MAX, QueryControl::uptimeSeconds() + 1e9); }

// The engine lives for this one call, so nothing carries over between queries. The source is
// shared with the caller, who can run it again or look at its read count afterwards.
QueryResult query(std::shared_ptr<TabularSource> source, const std::string& sql, int64_t rowCap = kRows,
                  int64_t byteCap = kBytes) {
  QueryEngine engine;
  engine.attach(std::move(source));
  QueryControl control = unlimited();
  return engine.run(sql, rowCap, byteCap, control);
}

// The QueryError message of the run, or "" when it succeeded.
std::string failure(std::shared_ptr<TabularSource> source, const std::string& sql) {
  // Only a QueryError becomes text; any other exception leaves this function.
  try {
    query(std::move(source), sql);
    return "";
  } catch (const QueryError& error) {
    return error.message;
  }
}

TEST(QueryEngineTest, CellsTypeAsSQLiteNumericAffinityWould) {
  // The blank last line is a record too: its one cell is empty and types as text, not NULL.
  auto table = csvTable("v\n42\n-7\n3.0\n1e3\n2.5\nabc\n\n");
  QueryResult result = query(table, "SELECT typeof(v), v FROM data");
  EXPECT_EQ(result.rows, (Rows{{"integer", "42"},
                               {"integer", "-7"},
                               {"integer", "3"},
                               {"integer", "1000"},
                               {"real", "2.5"},
                               {"text", "abc"},
                               {"text", ""}}));
  // 42, 3 and 2.5 lie in the range. 1000 is above it, and SQLite orders text after every number,
  // so neither 'abc' nor the empty cell gets in.
  EXPECT_EQ(query(table, "SELECT count(*) FROM data WHERE v BETWEEN 2 AND 100").rows, (Rows{{"3"}}));
  // 42 - 7 + 3 + 1000 + 2.5 = 1040.5, so the cells add up as numbers without a cast.
  EXPECT_EQ(query(table, "SELECT sum(v) FROM data WHERE typeof(v) != 'text'").rows, (Rows{{"1040.5"}}));
}

TEST(QueryEngineTest, ColumnNamesAreTrimmedNumberedAndMadeUnique) {
  // Names clash without regard to case, but each keeps its own spelling. " ID " is trimmed and
  // becomes ID_2, and the empty third name is called after its position. The "id_2" that was there
  // from the start then clashes with the new ID_2 and gets a suffix of its own.
  EXPECT_EQ(QueryEngine::uniqueColumnNames({"id", " ID ", "", "id_2"}), (Strings{"id", "ID_2", "col3", "id_2_2"}));
  // Case is also ignored for letters outside ASCII, and trimming takes away a wide Unicode space
  // and a line feed as well as plain blanks.
  EXPECT_EQ(QueryEngine::uniqueColumnNames({"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9\xE2\x80\x83", "a\n", "A"}),
            (Strings{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9_2", "a", "A_2"}));
  // The number goes up until the name is free: the last x finds x_2 taken by X_2 and becomes x_3.
  EXPECT_EQ(QueryEngine::uniqueColumnNames({"x", "X", "x_2", "x"}), (Strings{"x", "X_2", "x_2_2", "x_3"}));
}

TEST(QueryEngineTest, QuotedColumnNamesRowidsAndMissingCells) {
  // The rows are uneven on purpose: the first lacks its third cell, the second has one cell too
  // many and the last has none.
  auto table =
      std::make_shared<CellsSource>(Strings{"my col", "a\"b", "c"}, Rows{{"1", "x"}, {"2", "y", "z", "extra"}, {}});
  QueryEngine engine;
  engine.attach(table);
  EXPECT_EQ(engine.loadedColumns(), (Strings{"my col", "a\"b", "c"}));
  QueryControl control = unlimited();
  QueryResult result = engine.run(R"(SELECT rowid, "my col", "a""b", c, typeof(c) FROM data)", kRows, kBytes, control);
  EXPECT_EQ(result.columns, (Strings{"rowid", "my col", "a\"b", "c", "typeof(c)"}));
  // The rowid is the row's index from 0. A missing cell reads as empty text, which typeof shows is
  // not NULL, and the surplus fourth cell is dropped.
  EXPECT_EQ(result.rows, (Rows{{"0", "1", "x", "", "text"}, {"1", "2", "y", "z", "text"}, {"2", "", "", "", "text"}}));
  EXPECT_FALSE(result.truncation);
  // A row is read once however many of its cells are asked for.
  EXPECT_EQ(table->reads, 3);
}

TEST(QueryEngineTest, RecordsAreReadWholeOrTheStatementFails) {
  // 262'144 bytes is the longest record that is read; one byte more fails the whole statement.
  const std::string exact(262'144, 'a');
  const std::string over(262'145, 'b');
  EXPECT_EQ(query(csvTable("v\n" + exact + "\nshort\n"), "SELECT length(v) FROM data").rows, (Rows{{"262144"}, {"5"}}));
  // Records are counted from 1 without the header, so "first" is record 1 and the long one is
  // record 2.
  EXPECT_EQ(failure(csvTable("v\nfirst\n" + over + "\nlast\n"), "SELECT length(v) FROM data"),
            "SQL record 2 exceeds the 262144-byte query limit. No partial value was used.");

  // Once the table is indexed, nothing comes back from byte 7 on: the second record fails where
  // the read did.
  auto failing = std::make_shared<bool>(false);
  // "h\n" fills bytes 0 and 1 and "row1\n" bytes 2 to 6, so row2 starts at 7. A read from 2 may
  // still give 7 - 2 = 5 bytes, which covers record 1 whole. The flag is shared with the test
  // because it must stay off until csvTable has indexed the bytes.
  auto reader = std::make_shared<test::ScriptedReader>(toBytes("h\nrow1\nrow2\n"), INT64_MAX, [failing](int64_t from) {
    if (!*failing) return std::optional<int64_t>();
    return from >= 7 ? std::optional<int64_t>(0) : std::optional<int64_t>(7 - from);
  });
  auto table = csvTable(reader);
  *failing = true;
  EXPECT_EQ(failure(table, "SELECT h FROM data"), "Could not read complete SQL record 2 at byte 7");
}

TEST(QueryEngineTest, ReadsAFileThroughTheDocumentInBlocks) {
  test::TempDir dir;
  std::string csv = "id,name,amount\n";
  for (int i = 0; i < 50'000; ++i) {
    // The name holds a comma inside quotes, so splitting at each comma would shift the amount
    // column.
    csv += std::to_string(i) + ",\"name, " + std::to_string(i % 7) + "\"," + std::to_string(i % 100) + ".5\n";
  }
  test::writeFile(dir / "t.csv", csv);
  auto buffer = test::openIndexed(std::make_shared<LocalFileProvider>(dir / "t.csv"));
  auto snapshot = std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer});
  auto table = csvTable(snapshot);
  int64_t count = 0;
  double sum = 0;
  // These are the ids with i % 7 == 3, the ones named "name, 3". The last is 3 + 7 * 7142 = 49997,
  // which is the max(id) expected below.
  for (int i = 3; i < 50'000; i += 7) {
    ++count;
    sum += i % 100 + 0.5;
  }
  QueryResult result = query(table, "SELECT count(*), sum(amount), max(id) FROM data WHERE name = 'name, 3'");
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0][0], std::to_string(count));
  // Exact comparison works because each amount ends in .5, which a double holds exactly, and the
  // sum stays far too small to lose a bit.
  EXPECT_EQ(std::stod(result.rows[0][1]), sum);
  EXPECT_EQ(result.rows[0][2], "49997");
}

TEST(QueryEngineTest, RowAndByteCapsCutTheResult) {
  auto three = std::make_shared<CellsSource>(Strings{"s", "n"}, Rows{{"abc", ""}, {"abc", ""}, {"abc", ""}});
  struct Case {
    std::string sql;
    int64_t rowCap, byteCap;
    size_t rows;
    std::optional<QueryTruncation> truncation;
  };
  // A result counts as cut only when a further row was there to leave out. LIMIT 2 under a row cap
  // of 2 is complete, and a row cap of 0 reports nothing when the statement gives no row. 86 bytes
  // hold exactly two rows of 43, while 7 bytes do not even cover the 8 a row costs before its
  // cells.
  const std::vector<Case> cases = {
      {"SELECT s FROM data LIMIT 2", 2, kBytes, 2, std::nullopt},
      {"SELECT s FROM data", 2, kBytes, 2, QueryTruncation::rowLimit},
      {"SELECT s FROM data", 0, kBytes, 0, QueryTruncation::rowLimit},
      {"SELECT 1 WHERE 0", 0, kBytes, 0, std::nullopt},
      // 8 for the row, 16 + 3 for "abc", 16 for NULL: 43 a row, two fit in 100.
      {"SELECT s, NULL FROM data", kRows, 100, 2, QueryTruncation::byteLimit},
      {"SELECT s, NULL FROM data LIMIT 2", kRows, 86, 2, std::nullopt},
      {"SELECT s, NULL FROM data", kRows, 7, 0, QueryTruncation::byteLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + " caps " + std::to_string(c.rowCap) + "/" + std::to_string(c.byteCap));
    QueryResult result = query(three, c.sql, c.rowCap, c.byteCap);
    EXPECT_EQ(result.rows.size(), c.rows);
    EXPECT_EQ(result.truncation, c.truncation);
  }
  EXPECT_STREQ(displayName(QueryTruncation::byteLimit), "memory limit");
  EXPECT_STREQ(displayName(QueryTruncation::rowLimit), "row limit");
}

TEST(QueryEngineTest, OnlyReadingStatementsRunAndNothingIsWritten) {
  test::TempDir dir;
  const std::string file = (dir / "x.db").string();
  const std::vector<std::string> refused = {
      "INSERT INTO data VALUES (1)",
      "UPDATE data SET v = 1",
      "DELETE FROM data",
      "CREATE TABLE t(x)",
      "CREATE TEMP TABLE t(x)",
      "CREATE TEMP VIEW w AS SELECT 1",
      "DROP TABLE data",
      "ALTER TABLE data RENAME TO d",
      "ATTACH DATABASE '" + file + "' AS other",
      "ATTACH '" + file + "' AS other",
      "VACUUM INTO '" + file + "'",
      "PRAGMA journal_mode = WAL",
      "PRAGMA cache_size = 10",
      "PRAGMA writable_schema = 1",
      "SELECT load_extension('" + file + "')",
  };
  for (const std::string& sql : refused) {
    auto table = std::make_shared<CellsSource>(Strings{"v"}, Rows{{"1"}});
    const std::string message = failure(table, sql);
    // load_extension sits inside a SELECT, so it may fail with another message than the read-only
    // one, but it must still fail.
    EXPECT_TRUE(message == QueryEngine::kReadOnlyMessage || sql.starts_with("SELECT load_extension"))
        << sql << ": " << message;
    EXPECT_FALSE(message.empty()) << sql;
    // The refusal has to come before the first row is fetched, not part way through the scan.
    EXPECT_EQ(table->reads, 0) << sql;
    EXPECT_FALSE(std::filesystem::exists(file)) << sql;
  }
  auto table = std::make_shared<CellsSource>(Strings{"v"}, Rows{{"1"}});
  // table_info gives one row per column, and the table has just v.
  EXPECT_EQ(query(table, "PRAGMA table_info(data)").rows.size(), 1u);
  EXPECT_EQ(query(table, "PRAGMA cache_size").rows.size(), 1u);
  EXPECT_EQ(query(table, "WITH t(x) AS (SELECT v FROM data) SELECT x + 1 FROM t").rows, (Rows{{"2"}}));
}

TEST(QueryEngineTest, LimitsAndTheProgressHandlerAreRestoredOnEveryExit) {
  auto table = std::make_shared<CellsSource>(Strings{"v"}, Rows{{"1"}});
  QueryEngine engine;
  engine.attach(table);
  sqlite3* db = engine.database();
  // A new value of -1 makes sqlite3_limit report the current limit without changing it.
  const int length = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
  const int sqlLength = sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, -1);
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  std::vector<std::unique_ptr<QueryControl>> controls;
  // One statement for each way out of run: it finishes, it is refused, it fails to compile, or it
  // is stopped by its budget.
  for (const std::string& sql : {std::string("SELECT v FROM data"), std::string("DELETE FROM data"),
                                 std::string("SELECT nosuch FROM data"), endless}) {
    SCOPED_TRACE(sql);
    // Each run gets a fresh control. They are kept until the end of the test so that the last one
    // can be asked why it stopped.
    controls.push_back(std::make_unique<QueryControl>(20'000, QueryControl::uptimeSeconds() + 1e9));
    try {
      engine.run(sql, kRows, 1000, *controls.back());
    } catch (const QueryError&) {
    }
    EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1), length);
    EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, -1), sqlLength);
  }
  ASSERT_EQ(controls.back()->reason(), QueryControl::kExceededMessage);
  // The stopped control no longer reaches the connection: a long statement runs to its end.
  const char* count =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) SELECT count(*) FROM c";
  // This calls SQLite directly, with no new control set up by run. Counting to 20'000 takes more
  // than the 20'000 instructions the spent control allowed, so a handler left behind would
  // interrupt it.
  EXPECT_EQ(sqlite3_exec(db, count, nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST(QueryEngineTest, RunawayStatementsStopAtTheirLimits) {
  auto table = std::make_shared<CellsSource>(Strings{"v"}, Rows{{"1"}});
  const std::string sequence = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
  QueryEngine engine;
  engine.attach(table);
  // The budget of the table it runs beside, as the panel gives it.
  const auto counting = QueryControl::forTable(table->rowCount(), table->byteCount());
  try {
    engine.run(sequence + "SELECT count(*) FROM c", kRows, kBytes, *counting);
    FAIL() << "an endless count finished";
  } catch (const QueryError& error) {
    EXPECT_EQ(error.message, "Query exceeded its execution limit. Narrow the query and try again.");
  }
  // Rows without end fill the result's memory before its row cap.
  QueryControl listing;
  // By the costs in RowAndByteCapsCutTheResult, a row of one cell takes at least 8 + 16 = 24
  // bytes. At most 16'777'216 / 24, about 699'000 rows, can fit, so the byte cap is met before the
  // million-row cap.
  QueryResult rows = engine.run(sequence + "SELECT x FROM c", kRows, kBytes, listing);
  EXPECT_EQ(rows.truncation, QueryTruncation::byteLimit);
  EXPECT_GT(rows.rows.size(), 500'000u);
  // The sequence starts at 1, so index 41 holds 42.
  EXPECT_EQ(rows.rows[41], Strings{"42"});

  // A deadline already passed stops the run before it starts.
  QueryControl late(QueryControl::kInstructionBudget, QueryControl::uptimeSeconds() - 1);
  EXPECT_THROW(engine.run("SELECT 1", kRows, kBytes, late), QueryError);
  EXPECT_EQ(late.reason(), QueryControl::kExceededMessage);
}

TEST(QueryEngineTest, TheGuardsGrowWithTheTable) {
  struct Case {
    int64_t records;
    int64_t instructions;
  };
  // The budget is 50'000'000 plus 200 for each record: 10'000'000 records give 2'000'000'000 +
  // 50'000'000.
  for (const Case& c : std::vector<Case>{{0, 50'000'000}, {1, 50'000'200}, {10'000'000, 2'050'000'000}}) {
    EXPECT_EQ(QueryControl::instructionBudget(c.records), c.instructions) << c.records << " records";
    EXPECT_EQ(QueryControl::forTable(c.records, 0)->remainingInstructions(), c.instructions);
  }
  // A negative count is treated as no records.
  EXPECT_EQ(QueryControl::instructionBudget(-1), 50'000'000);
  // 200 times INT64_MAX does not fit in 64 bits, so the sum has to be held at a positive value.
  EXPECT_GT(QueryControl::instructionBudget(INT64_MAX), 0) << "never wraps";
  // Records a table still being indexed finds later add to the budget made for it, once each.
  const auto growing = QueryControl::forTable(10, 0);
  // The argument is the total found so far, not an increase. Going from 10 to 1'000 adds 990 * 200
  // = 198'000 instructions; the lower 500 and the repeated 1'000 add nothing.
  for (int64_t records : {1'000, 500, 1'000}) growing->countRecords(records);
  EXPECT_EQ(growing->remainingInstructions(), QueryControl::instructionBudget(1'000));
  growing->countRecords(INT64_MAX);
  EXPECT_EQ(growing->remainingInstructions(), QueryControl::instructionBudget(INT64_MAX));
  QueryControl fixed(1'000, QueryControl::uptimeSeconds() + 10);
  fixed.countRecords(1'000'000);
  EXPECT_EQ(fixed.remainingInstructions(), 1'000) << "limits not made for a table stay as they are";
  // The limit is 30 seconds plus 30 for each GiB: 1.5 GiB gives 30 + 45 = 75.
  EXPECT_EQ(QueryControl::timeLimitSeconds(0), 30);
  EXPECT_EQ(QueryControl::timeLimitSeconds(int64_t(1) << 30), 60);
  EXPECT_EQ(QueryControl::timeLimitSeconds(int64_t(3) << 29), 75);
}

TEST(QueryEngineTest, AFiveMillionRecordTableIsReadWhole) {
  test::TempDir dir;
  constexpr int64_t kRecords = 5'000'000;
  {
    // The inner block frees this text before the table is opened. A line takes at most 6 bytes, as
    // in "c49,6\n", so the 10 reserved for each are enough.
    std::string csv = "city,amount\n";
    csv.reserve(size_t(kRecords) * 10);
    for (int64_t i = 0; i < kRecords; ++i) {
      csv += 'c';
      csv += std::to_string(i % 50);
      csv += ',';
      csv += std::to_string(i % 7);
      csv += '\n';
    }
    test::writeFile(dir / "big.csv", csv);
  }
  auto buffer = test::openIndexed(std::make_shared<LocalFileProvider>(dir / "big.csv"));
  auto table = csvTable(std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer}));
  ASSERT_EQ(table->rowCount(), kRecords);
  QueryEngine engine;
  engine.attach(table);
  const auto control = QueryControl::forTable(table->rowCount(), table->byteCount());
  const int64_t budget = control->remainingInstructions();
  // Both conditions hold for every record, so the count has to equal kRecords, and testing them
  // makes the scan look at both columns.
  const QueryResult result = engine.run(
      "SELECT count(*), sum(amount), min(city), max(amount) FROM data WHERE city <> 'x' AND amount >= 0", kRows,
      kBytes, *control);
  int64_t sum = 0;
  // The remainders 0 to 6 add up to 21. 714'285 full rounds and a last 0 + 1 + 2 + 3 + 4 give
  // 14'999'995.
  for (int64_t i = 0; i < kRecords; ++i) sum += i % 7;
  EXPECT_EQ(result.rows, (Rows{{std::to_string(kRecords), std::to_string(sum), "c0", "6"}}));
  // The budget made for this table is 50'000'000 + 5'000'000 * 200 = 1'050'000'000. The scan must
  // really spend more than the fixed budget, or the test would not show that growth is needed.
  EXPECT_GT(budget - control->remainingInstructions(), QueryControl::kInstructionBudget)
      << "more than a fixed budget would have allowed";
}

TEST(QueryEngineTest, ATableWhoseFileChangedOnDiskIsNotRead) {
  test::TempDir dir;
  const std::string before = "a,b\n1,2\n3,4\n";
  const std::string after = "a,b\n5,2\n7,4\n";
  // Moving the time two seconds on makes the change visible even where file times are coarse or
  // the test runs within one tick.
  const auto later = [](const std::filesystem::path& file) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  };
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> change;
  };
  const std::vector<Case> cases = {
      {"rewritten in place at the same size",
       [&](const std::filesystem::path& file) {
         // "r+" writes over the same file without emptying it. Both texts are 12 bytes long, so
         // the size gives nothing away and only the time differs.
         std::FILE* out = std::fopen(file.c_str(), "r+");
         std::fwrite(after.data(), 1, after.size(), out);
         std::fclose(out);
         later(file);
       }},
      {"touched", later},
      {"replaced by a rename",
       [&](const std::filesystem::path& file) {
         test::writeFile(dir / "next.csv", after);
         // The rename puts a different file of equal size under the old name, and its time is not
         // moved on.
         std::filesystem::rename(dir / "next.csv", file);
       }},
      {"deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "t.csv";
    test::writeFile(file, before);
    auto buffer = test::openIndexed(std::make_shared<LocalFileProvider>(file));
    auto table = csvTable(std::make_shared<PieceTableBuffer>(PieceTableBuffer::SnapshotOf{*buffer}));
    // 1 + 3 = 4 shows the table could be read before the change, so the failure below comes from
    // the change alone.
    EXPECT_EQ(query(table, "SELECT sum(a) FROM data").rows, Rows{{"4"}});
    c.change(file);
    // The table was built before the change and is not rebuilt; it notices by itself when asked
    // again.
    EXPECT_EQ(table->preparationError(), "This file changed on disk.");
    EXPECT_EQ(failure(table, "SELECT sum(a) FROM data"), "This file changed on disk.");
  }
}

// A table whose first row waits until the test lets it go, counting the rows read afterwards.
class BlockingSource final : public TabularSource {
 public:
  const std::vector<std::string>& columnNames() const override { return columns_; }
  // 2^40 rows cannot be scanned in the time of a test, so the query ends only by being stopped.
  int64_t rowCount() const override { return int64_t(1) << 40; }
  std::optional<std::string> preparationError() const override { return std::nullopt; }
  // Runs on the query's thread while the test's thread calls the methods below, so all the
  // changing state is kept under mutex_. Waiting gives up the lock, which is what lets release()
  // get in.
  std::vector<std::string> row(int64_t index) override {
    std::unique_lock lock(mutex_);
    if (index == 0) {
      entered_ = true;
      // One condition variable serves both directions, so each side waits on its own flag and
      // wakes are sent to all.
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    } else {
      ++rowsAfterRelease_;
    }
    return {"1"};
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    // The flag stays set, so a test thread that arrives after row 0 was entered returns at once
    // instead of waiting for a wake already sent.
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int64_t rowsAfterRelease() {
    std::lock_guard lock(mutex_);
    return rowsAfterRelease_;
  }

 private:
  std::vector<std::string> columns_{"v"};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
  int64_t rowsAfterRelease_ = 0;
};

TEST(QueryEngineTest, CancelFromAnotherThreadStopsALongStepWithin1000Instructions) {
  auto source = std::make_shared<BlockingSource>();
  QueryControl control = unlimited();
  std::string outcome;
  // The control, source and outcome live in the test's frame and are used by reference, so the
  // thread must be joined before they go.
  std::thread run([&] {
    try {
      QueryEngine engine;
      engine.attach(source);
      engine.run("SELECT count(*) FROM data WHERE v > 0", kRows, kBytes, control);
      outcome = "finished";
    } catch (const QueryError& error) {
      outcome = error.message;
    }
  });
  source->waitUntilEntered();
  // Cancelling while row 0 is still held makes every row counted afterwards a row read after the
  // cancel. Releasing first would count rows from before it.
  control.cancel();
  source->release();
  // The thread writes outcome without a lock; the join is what makes reading it here sound.
  run.join();
  EXPECT_EQ(outcome, "Query cancelled");
  // Every row costs at least one instruction.
  EXPECT_LE(source->rowsAfterRelease(), 1000);
}

TEST(QueryEngineTest, FailuresCarryTheirOwnMessages) {
  auto table = std::make_shared<CellsSource>(Strings{"v"}, Rows{{"1"}});
  // One blank more than 262'144 already makes the text too long, although the statement itself is
  // tiny.
  EXPECT_EQ(failure(table, std::string(262'145, ' ') + "SELECT 1"), "string or blob too big");
  EXPECT_EQ(failure(table, "SELECT nosuch FROM data"), "no such column: nosuch");
  EXPECT_EQ(failure(table, "  -- nothing\n"), "The query holds no SQL statement");
  // Result columns keep their repeated names; only the table's own columns are made unique.
  EXPECT_EQ(query(table, "SELECT v, v FROM data").columns, (Strings{"v", "v"}));
  // Only the first statement is run. The DELETE after it is neither run nor reported.
  EXPECT_EQ(query(table, "SELECT 1; DELETE FROM data").rows, (Rows{{"1"}}));

  // The same engine goes through several failed attaches before it takes a good table further
  // down, so a failure must leave it usable.
  QueryEngine engine;
  try {
    engine.attach(std::make_shared<UnavailableTabularSource>(Strings{"v"}, "Table is still indexing."));
    FAIL();
  } catch (const QueryError& error) {
    EXPECT_EQ(error.message, "Table is still indexing.");
  }
  try {
    engine.attach(std::make_shared<CellsSource>(Strings{}, Rows{}));
    FAIL();
  } catch (const QueryError& error) {
    EXPECT_EQ(error.message, "no columns to query");
  }
  // As wide as SQLite allows, and one column wider.
  Strings names;
  for (int i = 0; i < 2000; ++i) names.push_back("c" + std::to_string(i));
  EXPECT_EQ(query(std::make_shared<CellsSource>(names, Rows{Strings(2000, "7")}), "SELECT c1999 FROM data").rows,
            (Rows{{"7"}}));
  names.push_back("c2000");
  try {
    engine.attach(std::make_shared<CellsSource>(names, Rows{}));
    FAIL();
  } catch (const QueryError& error) {
    EXPECT_EQ(error.message, "This table has 2001 columns; SQL can query at most 2000.");
  }
  engine.attach(table);
  QueryControl control = unlimited();
  // A negative row cap and a byte cap of 0 are errors, whereas a row cap of 0 is valid and gives
  // an empty, cut result.
  for (auto [rowCap, byteCap] : {std::pair<int64_t, int64_t>{-1, 10}, {1, 0}}) {
    try {
      engine.run("SELECT 1", rowCap, byteCap, control);
      FAIL();
    } catch (const QueryError& error) {
      EXPECT_EQ(error.message, "Invalid query result limits");
    }
  }
  // A control cancelled beforehand stops even a statement that reads no table.
  control.cancel();
  try {
    engine.run("SELECT 1", kRows, kBytes, control);
    FAIL();
  } catch (const QueryError& error) {
    EXPECT_EQ(error.message, "Query cancelled");
  }
  // Without a reason of its own the source falls back to a general message, and it has no rows to
  // offer.
  auto unavailable = std::make_shared<UnavailableTabularSource>(Strings{"v"}, std::nullopt);
  EXPECT_EQ(unavailable->rowCount(), 0);
  try {
    unavailable->row(0);
    FAIL();
  } catch (const QueryError& error) {
    EXPECT_EQ(error.message, "Table unavailable");
  }
}

TEST(QueryEngineTest, NDJSONRecordsGiveEmptyCellsForWhatTheyLack) {
  const std::string lines = "{\"a\":1,\"b\":\"x\"}\nnot json\n{\"b\":[1,2]}\n";
  auto reader = std::make_shared<ArrayByteReader>(toBytes(lines));
  auto rows = std::make_shared<FrozenRowSource>(3, [](int64_t row) {
    // Each range leaves out the line feed: the first line is bytes 0 to 14 with its line feed at
    // 15, so the next starts at 16.
    const ByteRange ranges[] = {{0, 15}, {16, 24}, {25, 36}};
    return ranges[row];
  });
  auto table = std::make_shared<TableLensQuerySource>(rows, reader, TableRecordFormat::ndjson(), Strings{"a", "b"});
  // The second line is not JSON and so gives two empty cells instead of failing the query. The
  // third lacks a, and its array comes back as JSON text.
  EXPECT_EQ(query(table, "SELECT a, b, typeof(a) FROM data").rows,
            (Rows{{"1", "x", "integer"}, {"", "", "text"}, {"", "[1,2]", "text"}}));
}

}  // namespace
